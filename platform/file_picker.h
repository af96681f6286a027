// The desktop's file-open dialog, run as a separate program (zenity, else
// kdialog) with an argument vector; nothing is passed through a shell.
#pragma once
#include <string>
#include <utility>
#include <vector>

enum class PlatformPickResult { Picked, Cancelled, Failed, Unavailable };

// filters: (description, patterns) pairs, patterns separated by ';' ("*.cue;*.bin");
// the first pair is the initial one. Only an existing regular file is accepted:
// a pick of anything else reopens the dialog.
PlatformPickResult platform_pick_file(const std::string& title,
                                      const std::vector<std::pair<std::string, std::string>>& filters,
                                      std::string& out);
