// A window manager for the tests that need one (a close asked through it,
// full screen as a desktop gives it).
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A window manager on the test's display while it lives: openbox, once it has
// started (its start-up command has run). Stopped at the end of the scope, so
// the other tests of the process see the bare display again.
class WindowManager {
public:
    WindowManager(const std::string& display, const std::string& ready_file) {
        m_pid = fork();
        if (m_pid == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            const std::string startup = "touch " + ready_file;
            execlp("openbox", "openbox", "--startup", startup.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 300 && m_pid > 0 && !std::filesystem::exists(ready_file); ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;  // not installed, or it could not start
                break;
            }
            usleep(50000);
        }
        m_ready = m_pid > 0 && std::filesystem::exists(ready_file);
    }
    ~WindowManager() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};
