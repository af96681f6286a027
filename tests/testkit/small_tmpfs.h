// A small tmpfs mounted over a folder for the length of a scope: a file system
// that a test can fill to the last byte. Mounting needs root, which CI has:
// there a mount that fails fails the test (SMALL_TMPFS_REQUIRE), elsewhere it
// is skipped.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class SmallTmpfs {
public:
    SmallTmpfs(const std::string& dir, const char* size) : m_dir(dir) {
        const std::string options = std::string("size=") + size + ",mode=0755";
        if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~SmallTmpfs() {
        if (m_mounted) umount2(m_dir.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }

    // Writes the file `name` until not one byte more fits; true when the file
    // system then refused with ENOSPC.
    bool fill(const std::string& name) const {
        const int fd = open((m_dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        std::vector<char> block(65536, 'f');
        int last_error = 0;
        for (size_t chunk : {size_t{65536}, size_t{4096}, size_t{1}}) {
            for (;;) {
                const ssize_t n = write(fd, block.data(), chunk);
                if (n > 0) continue;
                last_error = errno;
                break;
            }
            if (last_error != ENOSPC) break;
        }
        close(fd);
        return last_error == ENOSPC;
    }

private:
    std::string m_dir;
    bool m_mounted = false;
    std::string m_error;
};

// In a test body: a tmpfs that could not be mounted fails the test in CI and
// skips it elsewhere.
#define SMALL_TMPFS_REQUIRE(fs)                                                              \
    do {                                                                                     \
        if (!(fs).mounted()) {                                                               \
            if (std::getenv("CI")) FAIL() << "cannot mount a tmpfs: " << (fs).error();       \
            GTEST_SKIP() << "cannot mount a tmpfs (not root?): " << (fs).error();            \
        }                                                                                    \
    } while (0)
