// The first-run prompts: explain what is needed, open the file dialog,
// validate the pick and remember an accepted one.
#pragma once
#include <filesystem>
#include <string>

// The game's name in the prompts; the start-up sets it from the game configuration.
extern std::string s_picker_game_name;

// Test seam: the dialog. Returns 1 with out set when a file was picked, 0 on
// cancel or failure, -1 when no dialog can be shown on this desktop.
using LauncherFileDialogFn = int (*)(const char* title, const char* filter, std::string& out);
extern LauncherFileDialogFn g_launcher_file_dialog;

// filter: description and pattern pairs, each NUL-terminated, the list ending
// in an empty text. False when nothing was picked (cancel, headless, no dialog).
bool pick_runtime_file(const char* title, const char* filter, std::filesystem::path& out, const char* option);

enum class FirstRunStep { Bios, Disc };

// Checks a pick and may rewrite it (the disc step normalises it first); a
// rejection has already been reported.
using FirstRunValidateFn = bool (*)(std::filesystem::path& pick, const std::string& expected_id);

// Runs one step until a pick passes (written to bios.cfg or disc.cfg and
// returned) or the user cancels (empty path). expected_id labels the disc prompt.
std::filesystem::path run_first_run_step(FirstRunStep step, const char* argv0, const std::string& expected_id,
                                         FirstRunValidateFn validate);

// The step's message box text and dialog title, for the step runner and tests.
std::string first_run_message(FirstRunStep step, const std::string& expected_id);
std::string first_run_dialog_title(FirstRunStep step);
