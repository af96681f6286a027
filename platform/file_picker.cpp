/*
 * Builds an argument vector for the first dialog program found, runs it, and maps its exit status
 * and printed path to a result. The vector is built once and reused whenever the dialog reopens.
 * The caller's string is written only for an accepted pick.
 */
#include "platform/file_picker.h"
#include "platform/process_run.h"

#include <filesystem>
#include <system_error>

#include "platform/psx_env.h"

namespace fs = std::filesystem;

static std::string patterns_with_spaces(std::string patterns) {
    for (char& c : patterns)
        if (c == ';') c = ' ';
    return patterns;
}

PlatformPickResult platform_pick_file(const std::string& title,
                                      const std::vector<std::pair<std::string, std::string>>& filters,
                                      std::string& out) {
    const char* display = psx_env_get("DISPLAY");
    const char* wayland = psx_env_get("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) return PlatformPickResult::Unavailable;

    std::vector<std::string> args;
    std::string zenity = platform_find_program("zenity");
    if (!zenity.empty()) {
        args = {zenity, "--file-selection", "--title=" + title};
        // ("Discs", "*.cue;*.bin") becomes "--file-filter=Discs | *.cue *.bin".
        for (const auto& f : filters) args.push_back("--file-filter=" + f.first + " | " + patterns_with_spaces(f.second));
    } else {
        std::string kdialog = platform_find_program("kdialog");
        if (kdialog.empty()) return PlatformPickResult::Unavailable;
        std::string filter;
        for (const auto& f : filters) {
            if (!filter.empty()) filter += '\n';
            // kdialog takes the patterns first, one filter per line: "*.cue *.bin|Discs".
            filter += patterns_with_spaces(f.second) + "|" + f.first;
        }
        args = {kdialog, "--title", title, "--getopenfilename", ".", filter};
    }
    for (;;) {
        std::string picked;
        int status = platform_run_capture(args, picked);
        // Status 1 is a dismissed dialog, so it is tested before the other non-zero statuses count
        // as failures.
        if (status == 1) return PlatformPickResult::Cancelled;
        if (status != 0) return PlatformPickResult::Failed;
        while (!picked.empty() && (picked.back() == '\n' || picked.back() == '\r')) picked.pop_back();
        if (picked.empty()) return PlatformPickResult::Cancelled;
        std::error_code ec;
        // With the error_code overload, a path that cannot be examined reopens the dialog instead
        // of throwing.
        if (fs::is_regular_file(fs::path(picked), ec)) {
            out = picked;
            return PlatformPickResult::Picked;
        }
    }
}
