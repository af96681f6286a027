#include "platform/file_picker.h"
#include "platform/process_run.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/psx_env.h"

namespace fs = std::filesystem;

static std::string find_program(const char* name) {
    const char* path = psx_env_get("PATH");
    if (!path) return {};
    std::string dirs(path);
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string full = dir + "/" + name;
            if (access(full.c_str(), X_OK) == 0) return full;
        }
        start = end + 1;
    }
    return {};
}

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
    std::string zenity = find_program("zenity");
    if (!zenity.empty()) {
        args = {zenity, "--file-selection", "--title=" + title};
        for (const auto& f : filters) args.push_back("--file-filter=" + f.first + " | " + patterns_with_spaces(f.second));
    } else {
        std::string kdialog = find_program("kdialog");
        if (kdialog.empty()) return PlatformPickResult::Unavailable;
        std::string filter;
        for (const auto& f : filters) {
            if (!filter.empty()) filter += '\n';
            filter += patterns_with_spaces(f.second) + "|" + f.first;
        }
        args = {kdialog, "--title", title, "--getopenfilename", ".", filter};
    }
    for (;;) {
        std::string picked;
        int status = platform_run_capture(args, picked);
        if (status == 1) return PlatformPickResult::Cancelled;
        if (status != 0) return PlatformPickResult::Failed;
        while (!picked.empty() && (picked.back() == '\n' || picked.back() == '\r')) picked.pop_back();
        if (picked.empty()) return PlatformPickResult::Cancelled;
        std::error_code ec;
        if (fs::is_regular_file(fs::path(picked), ec)) {
            out = picked;
            return PlatformPickResult::Picked;
        }
    }
}
