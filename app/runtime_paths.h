// Finding the runtime's files relative to the executable, whatever the working
// directory. None of these report errors: a failure is an empty path.
#pragma once
#include <deque>
#include <filesystem>
#include <string>

// Exists in any form (directories included); a status error counts as absent.
bool runtime_path_exists(const std::filesystem::path& p);
// Both a root name and a root directory where the platform has root names;
// on POSIX a leading separator.
bool runtime_path_fully_qualified(const std::filesystem::path& p);

// absolute(p), or p itself when that fails.
std::filesystem::path runtime_absolute(const std::filesystem::path& p);

// exe_dir_from_argv, unless a test has pinned the directory.
std::filesystem::path app_exe_dir(const char* argv0);
// Test seam: a non-empty directory replaces the executable's own.
void app_set_exe_dir_override(const std::string& dir);

// The nearest directory from start up to the root that holds `name`.
std::filesystem::path find_upward(std::filesystem::path start, const std::filesystem::path& name);

// An existing file named by rel: in the working directory, beside the
// executable, then in a parent of the executable's directory. Absolute names
// are not searched for.
std::filesystem::path resolve_existing_runtime_path(const char* rel, const char* argv0);

// The value of the path option at argv[i]: the longest run of following words
// (up to the next "--" word) that names an existing file, else argv[i + 1].
// Sets i to the last word taken. The caller guarantees i + 1 < argc; the text
// is stored in `values`, whose elements never move.
const char* join_path_argument(int argc, char** argv, int& i, std::deque<std::string>& values);
