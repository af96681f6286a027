// A virtual X display for tests of the program's window: one Xvfb per test
// process, started on first use on a display number of its own choosing and
// stopped at exit. Without Xvfb a test is skipped, except under CI=true,
// where it fails.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

class XvfbDisplay {
public:
    // ":N", or "" when no display could be had.
    static const std::string& name() {
        static XvfbDisplay s_display;
        return s_display.m_name;
    }

private:
    XvfbDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            return;
        }
        char buf[32] = {};
        size_t got = 0;
        while (got < sizeof buf - 1) {
            const ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
            if (n <= 0) break;
            got += size_t(n);
            if (std::memchr(buf, '\n', got)) break;
        }
        close(fds[0]);
        const int number = std::atoi(buf);
        if (got > 0 && buf[0] >= '0' && buf[0] <= '9') m_name = ":" + std::to_string(number);
    }
    ~XvfbDisplay() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t m_pid = -1;
    std::string m_name;
};

// The display, or skips the test (fails it under CI=true) when there is none.
#define REQUIRE_XVFB_DISPLAY(var)                                                                 \
    const std::string var = XvfbDisplay::name();                                                  \
    if (var.empty()) {                                                                            \
        const char* ci = std::getenv("CI");                                                       \
        if (ci && std::string(ci) == "true") FAIL() << "no X display could be started (Xvfb)"; \
        GTEST_SKIP() << "no X display (Xvfb is not installed)";                                   \
    }
