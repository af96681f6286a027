// Where an output lands: links are followed by hand, hop by hop, so that the
// file at the end of them is the one replaced, and anything that is not a
// regular file is written in place.
#include <cerrno>
#include <cstring>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/diag_text.h"
#include "platform/file_atomic.h"

namespace {

constexpr int k_max_links = 40;  // as the kernel's own limit

// Length of the folder part of `path` ("" for a bare name, "/" kept for root).
size_t folder_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) return 0;
    return slash == path ? 1 : static_cast<size_t>(slash - path);
}

// A link in /proc (reached as /proc/self/fd/N, /dev/fd/N or /dev/stdout) names
// an open file rather than a path: its text may be "pipe:[123]", and renaming
// over the file it shows would cut off whoever holds it open. Such a link is
// written through in place.
bool link_names_open_file(const char* link) {
    char folder[PLATFORM_OUT_PATH_MAX];
    const size_t len = folder_length(link);
    if (len == 0) {
        folder[0] = '.';
        folder[1] = '\0';
    } else {
        std::memcpy(folder, link, len);
        folder[len] = '\0';
    }
    struct statfs fs {};
    return statfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Replaces `cur` (a link) by the path its text names: absolute as it stands,
// relative from the link's own folder.
bool follow(char* cur, size_t size) {
    char text[PLATFORM_OUT_PATH_MAX];
    const ssize_t n = readlink(cur, text, sizeof text - 1);
    if (n <= 0) {
        if (n == 0) errno = ENOENT;
        return false;
    }
    text[n] = '\0';
    if (text[0] == '/') {
        std::memcpy(cur, text, static_cast<size_t>(n) + 1);
        return true;
    }
    const size_t keep = folder_length(cur);
    const size_t joined = keep + (keep ? 1 : 0) + static_cast<size_t>(n);
    if (joined + 1 > size) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (keep) cur[keep] = '/';
    std::memcpy(cur + keep + (keep ? 1 : 0), text, static_cast<size_t>(n) + 1);
    return true;
}

}  // namespace

int platform_output_target(const char* path, char* target, size_t target_size, int* in_place) {
    if (!path || !*path || !target || !in_place) {
        errno = EINVAL;
        return 0;
    }
    const size_t len = std::strlen(path);
    if (len + 1 > target_size) {
        errno = ENAMETOOLONG;
        return 0;
    }
    std::memcpy(target, path, len + 1);
    *in_place = 0;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(target, &st) != 0) return errno == ENOENT ? 1 : 0;  // a new file
        if (S_ISREG(st.st_mode)) return 1;
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            *in_place = 1;  // device, FIFO, socket
            return 1;
        }
        if (hops == k_max_links) {
            errno = ELOOP;
            return 0;
        }
        if (link_names_open_file(target)) {
            if (stat(target, &st) == 0 && S_ISDIR(st.st_mode)) {
                errno = EISDIR;
                return 0;
            }
            *in_place = 1;
            return 1;
        }
        if (!follow(target, target_size)) return 0;
    }
}

const char* platform_output_error_text(const char* path, int err) {
    struct stat st {};
    // Opened in place without waiting, a FIFO with nobody at the other end fails with ENXIO.
    if (err == ENXIO && path && stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) return "a FIFO that nobody reads";
    const char* text = strerrordesc_np(err);
    return text ? text : "unknown error";
}

void platform_say_not_written(const char* what, const char* path, int err) {
    char line[1280];
    DiagText t = diag_text_start(line, sizeof line - 1, DIAG_TEXT_CUT);
    diag_text_printf(&t, "vandrel: %s not written to ", what ? what : "output");
    diag_text_put_shown(&t, path ? path : "(no path)");
    diag_text_printf(&t, ": %s", platform_output_error_text(path, err));
    // A line cut short still ends as one.
    line[t.pos++] = '\n';
    line[t.pos] = '\0';
    diag_text_to_stderr(&t);
}
