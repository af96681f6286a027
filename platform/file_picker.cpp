#include "platform/file_picker.h"
#include "platform/process_run.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "platform/psx_env.h"

extern char** environ;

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

// Runs argv with its standard output captured; the exit status or -1.
static int run_capture(const std::vector<std::string>& args, std::string& out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    platform_waited_child_begin(pid);
    char buf[1024];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(fds[0]);
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    platform_waited_child_end(pid);
    if (waited != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
        int status = run_capture(args, picked);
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
