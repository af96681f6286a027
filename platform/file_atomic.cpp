#include "platform/file_atomic.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int platform_write_file_atomic(const char* path, const void* data, size_t size) {
    if (!path || !*path) return 0;
    // No allocation: crash reports are written through here from signal handlers.
    char tmpl[4096];
    int len = std::snprintf(tmpl, sizeof tmpl, "%s.tmpXXXXXX", path);
    if (len < 0 || static_cast<size_t>(len) >= sizeof tmpl) return 0;
    int fd = mkstemp(tmpl);
    if (fd < 0) return 0;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    // mkstemp creates 0600; give the file the usual permissions.
    if (ok && fchmod(fd, 0644) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmpl, path) != 0) ok = false;
    if (!ok) unlink(tmpl);
    return ok ? 1 : 0;
}
