// A virtual X display for tests of the program's window: one Xvfb per test
// process, started on first use on a display number of its own choosing and
// stopped at exit. Without Xvfb a test is skipped, except under CI=true,
// where it fails. The server keeps its screen in a file (-fbdir), so a test
// can see what the display shows.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class XvfbDisplay {
public:
    // ":N", or "" when no display could be had.
    static const std::string& name() { return instance().m_name; }
    // What the screen shows now, 0xRRGGBB a pixel by rows; false when it
    // cannot be read.
    static bool screen(int* w, int* h, std::vector<uint32_t>* pixels) {
        std::ifstream in(instance().m_screen_file, std::ios::binary);
        const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The window dump format: a header of big-endian 32-bit fields, a
        // colour map of 12-byte entries, then the pixels.
        auto field = [&](size_t i) {
            const size_t at = 4 * i;
            return at + 4 > b.size() ? 0u
                                     : uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
                                           uint32_t(b[at + 3]);
        };
        const uint32_t header = field(0), width = field(4), height = field(5), lsb_first = field(7) == 0,
                       bits = field(11), stride = field(12), colours = field(19);
        const size_t start = size_t(header) + size_t(colours) * 12;
        if (bits != 32 || !lsb_first || width == 0 || width > 8192 || height > 8192 || stride < width * 4 ||
            start + size_t(stride) * height > b.size())
            return false;
        *w = int(width), *h = int(height);
        pixels->resize(size_t(width) * height);
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x) {
                const unsigned char* p = &b[start + y * stride + x * 4];
                (*pixels)[y * width + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        return true;
    }

private:
    static XvfbDisplay& instance() {
        static XvfbDisplay s_display;
        return s_display;
    }
    XvfbDisplay() {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vandrel-xvfb-XXXXXX";
        if (mkdtemp(dir.data())) {
            m_screen_dir = dir;
            m_screen_file = dir + "/Xvfb_screen0";
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (!m_screen_dir.empty())
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                       "-fbdir", m_screen_dir.c_str(), static_cast<char*>(nullptr));
            else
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
        char name[16];
        std::snprintf(name, sizeof name, ":%d", number);
        if (got > 0 && buf[0] >= '0' && buf[0] <= '9') m_name = name;
    }
    ~XvfbDisplay() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_screen_dir.empty()) {
            unlink(m_screen_file.c_str());
            rmdir(m_screen_dir.c_str());
        }
    }
    pid_t m_pid = -1;
    std::string m_name, m_screen_dir, m_screen_file;
};

// The display, or skips the test (fails it under CI=true) when there is none.
#define REQUIRE_XVFB_DISPLAY(var)                                                                 \
    const std::string var = XvfbDisplay::name();                                                  \
    if (var.empty()) {                                                                            \
        const char* ci = std::getenv("CI");                                                       \
        if (ci && std::string(ci) == "true") FAIL() << "no X display could be started (Xvfb)"; \
        GTEST_SKIP() << "no X display (Xvfb is not installed)";                                   \
    }
