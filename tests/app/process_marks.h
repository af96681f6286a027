// What is left of the processes a run started: each carries a mark in its
// environment ("NAME=value"), which every process of the run's tree inherits,
// at any depth and whatever group or parent it ended up with.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/testkit/temp_dir.h"

struct MarkedProcess {
    int pid;
    std::string name;  // its command name, as /proc/PID/comm has it
};

// The processes running now (zombies hold no environment) with the mark.
inline std::vector<MarkedProcess> marked_processes(const std::string& mark) {
    std::vector<MarkedProcess> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    const std::string entry = mark + '\0';
    while (const dirent* e = readdir(proc)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0 || pid == getpid()) continue;
        const std::string base = std::string("/proc/") + e->d_name;
        const std::string env = '\0' + read_file(base + "/environ");
        if (env.find('\0' + entry) == std::string::npos) continue;
        std::string name = read_file(base + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        found.push_back({pid, name});
    }
    closedir(proc);
    return found;
}

// Waits up to timeout_ms for a marked process named `name`; its pid, or 0.
inline int wait_for_marked(const std::string& mark, const std::string& name, int timeout_ms) {
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        for (const MarkedProcess& p : marked_processes(mark))
            if (p.name == name) return p.pid;
        usleep(20000);
    }
    return 0;
}

// The marked processes still running timeout_ms from now (none as soon as
// none is left); those left are killed, so that no test leaves them behind.
inline std::vector<MarkedProcess> marked_left_after(const std::string& mark, int timeout_ms) {
    std::vector<MarkedProcess> left = marked_processes(mark);
    for (int waited = 0; !left.empty() && waited < timeout_ms; waited += 20) {
        usleep(20000);
        left = marked_processes(mark);
    }
    for (const MarkedProcess& p : left) kill(p.pid, SIGKILL);
    return left;
}

inline std::string marked_names(const std::vector<MarkedProcess>& processes) {
    std::string text;
    for (const MarkedProcess& p : processes) text += p.name + "(" + std::to_string(p.pid) + ") ";
    return text;
}
