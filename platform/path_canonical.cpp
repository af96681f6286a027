/*
 * Resolves a path with realpath, or a descriptor through its /proc/self/fd link, into a local
 * buffer first, so that the caller's buffer is written only on success.
 */
#include "platform/path_canonical.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static int copy_out(const char* text, char* out, size_t out_size) {
    size_t n = strlen(text);
    // The terminator counts: a path of 9 characters needs an out_size of 10.
    if (n == 0 || n + 1 > out_size) return 0;
    memcpy(out, text, n + 1);
    return 1;
}

int platform_path_canonical(const char* path, char* out, size_t out_size) {
    if (!path || !*path || !out || out_size <= 1) return 0;
    char resolved[PATH_MAX];
    if (!realpath(path, resolved)) return 0;
    return copy_out(resolved, out, out_size);
}

int platform_fd_canonical(int fd, char* out, size_t out_size) {
    if (fd < 0 || !out || out_size <= 1) return 0;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char resolved[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = readlink(link, resolved, sizeof resolved - 1);
    if (n <= 0) return 0;
    resolved[n] = '\0';
    if (resolved[0] != '/') return 0;  // sockets, pipes, deleted files
    return copy_out(resolved, out, out_size);
}
