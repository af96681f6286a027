/*
 * Replaces a file as a whole: the data is written to a temporary file beside it, synced there and
 * then renamed over path. A failed write, sync, close or rename removes the temporary file and
 * returns 0. Once the rename is done the result is 1, whatever the folder sync returns.
 */
#include "diag/report_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int diag_write_report_file(const char* path, const void* data, size_t size) {
    static const char k_suffix[] = ".tmp";
    char tmp[4096];
    const size_t len = path ? std::strlen(path) : 0;
    // The suffix counts as 5 bytes with its zero, so path may have up to 4091 characters.
    if (len == 0 || len + sizeof k_suffix > sizeof tmp) return 0;
    std::memcpy(tmp, path, len);
    std::memcpy(tmp + len, k_suffix, sizeof k_suffix);
    // The process umask decides the permissions, as for any file the user's programs write.
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmp, path) != 0) ok = false;
    if (!ok) {
        unlink(tmp);
        return 0;
    }
    // The rename is durable once the folder is synced as well.
    const char* slash = std::strrchr(path, '/');
    if (slash) {
        // A slash at index 0 means the root folder, whose name is that slash.
        const size_t dir_len = slash == path ? 1 : size_t(slash - path);
        std::memcpy(tmp, path, dir_len);
        tmp[dir_len] = 0;
    } else {
        std::memcpy(tmp, ".", 2);
    }
    const int dir = open(tmp, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 1;
}
