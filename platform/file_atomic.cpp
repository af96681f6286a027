#include "platform/file_atomic.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_tmp_name.h"

namespace {

constexpr int k_create_tries = 64;

std::atomic<uint32_t> s_tmp_serial{0};

// The temporaries being written, by name, so that a process ending in a
// signal handler can take them away. More writers at once than slots go
// untracked (as many never run at the same time).
constexpr int k_open_slots = 16;
struct OpenTemporary {
    std::atomic<int> state;  // 0 free, 1 being filled in, 2 named
    char name[PLATFORM_OUT_PATH_MAX + 16];
};
OpenTemporary s_open[k_open_slots];

int track_temporary(const char* name) {
    for (int i = 0; i < k_open_slots; ++i) {
        int expected = 0;
        if (!s_open[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(s_open[i].name, name, std::strlen(name) + 1);
        s_open[i].state.store(2);
        return i;
    }
    return -1;
}

void untrack_temporary(PlatformFileOut* out) {
    if (out->open_slot >= 0) s_open[out->open_slot].state.store(0);
    out->open_slot = -1;
}

// Opens a new file named target + ".tmp" + 8 hex digits (exclusive create, so
// an existing file is never reused) and locks it, which tells the clean-up of
// stale temporaries that a writer is at work. Mode 0666 lets the umask decide,
// as for any file the program creates.
int create_temporary(const char* target, char* name, size_t name_size) {
    const size_t len = std::strlen(target);
    if (len + k_file_tmp_suffix_len + 1 > name_size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(name, target, len);
    std::memcpy(name + len, k_file_tmp_infix, k_file_tmp_infix_len);
    char* digits = name + len + k_file_tmp_infix_len;
    for (int attempt = 0; attempt < k_create_tries; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint32_t tag = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(now.tv_nsec) ^
                       (s_tmp_serial.fetch_add(1, std::memory_order_relaxed) << 20);
        for (int i = k_file_tmp_digits - 1; i >= 0; --i, tag >>= 4) digits[i] = "0123456789abcdef"[tag & 15];
        digits[k_file_tmp_digits] = '\0';
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            flock(fd, LOCK_EX | LOCK_NB);  // a fresh file: nobody else holds it
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Opens an existing non-regular file for writing. A FIFO without a reader
// fails (ENXIO) rather than blocking the program; once open, writes block as
// usual.
int open_in_place(const char* path) {
    const int fd = open(path, O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Flushes the folder that holds `path`, so that the rename is on disk. Some
// file systems cannot sync a folder; the file itself is already in place then,
// so this is not counted as a failed write.
void sync_folder(const char* path) {
    char folder[PLATFORM_OUT_PATH_MAX];
    const char* slash = std::strrchr(path, '/');
    size_t len = slash ? static_cast<size_t>(slash - path) : 0;
    if (slash && len == 0) len = 1;  // the root folder
    if (len >= sizeof folder) return;
    if (slash) {
        std::memcpy(folder, path, len);
        folder[len] = '\0';
    } else {
        folder[0] = '.';
        folder[1] = '\0';
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void fail(PlatformFileOut* out, int error) {
    if (out->failed) return;
    out->failed = 1;
    out->error = error ? error : EIO;
}

// Writes out what the stream still buffers; false (and the output failed) when
// that cannot be done.
bool flush_stream(PlatformFileOut* out) {
    if (!out->stream || (std::fflush(out->stream) == 0 && !std::ferror(out->stream))) return true;
    fail(out, errno);
    return false;
}

// Closes the descriptor, through the stream when there is one.
int close_output(PlatformFileOut* out) {
    const int result = out->stream ? std::fclose(out->stream) : close(out->fd);
    out->stream = nullptr;
    out->fd = -1;
    return result;
}

}  // namespace

int platform_file_out_open(PlatformFileOut* out, const char* path) {
    if (!out) {
        errno = EINVAL;
        return 0;
    }
    out->fd = -1;
    out->in_place = 0;
    out->failed = 0;
    out->error = 0;
    out->stream = nullptr;
    out->open_slot = -1;
    out->target[0] = '\0';
    out->tmp[0] = '\0';
    if (!platform_output_target(path, out->target, sizeof out->target, &out->in_place)) return 0;
    if (out->in_place) {
        out->fd = open_in_place(out->target);
        return out->fd >= 0 ? 1 : 0;
    }
    // A file the user may not write is not replaced behind their back, as
    // writing it in place would not be allowed either.
    struct stat old {};
    const bool exists = stat(out->target, &old) == 0;
    if (exists && faccessat(AT_FDCWD, out->target, W_OK, AT_EACCESS) != 0) return 0;
    platform_remove_stale_temporaries(out->target);
    out->fd = create_temporary(out->target, out->tmp, sizeof out->tmp);
    if (out->fd < 0) {
        out->tmp[0] = '\0';
        return 0;
    }
    out->open_slot = track_temporary(out->tmp);
    // The file being replaced keeps its permissions.
    if (exists && S_ISREG(old.st_mode) && fchmod(out->fd, old.st_mode & 07777) != 0) {
        const int error = errno;
        platform_file_out_abort(out);
        errno = error;
        return 0;
    }
    return 1;
}

int platform_file_out_write(PlatformFileOut* out, const void* data, size_t size) {
    if (!out || out->fd < 0) return 0;
    if (out->failed) return 0;
    if (out->stream && size > 0) {
        if (std::fwrite(data, 1, size, out->stream) == size) return 1;
        fail(out, errno);
        return 0;
    }
    if (write_all(out->fd, data, size)) return 1;
    fail(out, errno);
    return 0;
}

std::FILE* platform_file_out_stream(PlatformFileOut* out) {
    if (!out || out->fd < 0) return nullptr;
    if (!out->stream) {
        out->stream = fdopen(out->fd, "wb");
        if (!out->stream) fail(out, errno);
    }
    return out->stream;
}

int platform_file_out_commit(PlatformFileOut* out, PlatformFileFlush flush) {
    if (!out || out->fd < 0) {
        errno = EBADF;
        return 0;
    }
    if (flush_stream(out) && flush == PLATFORM_FLUSH_FILE_AND_NAME && !out->failed) {
        // Devices and FIFOs cannot be synced; their data is gone once written.
        struct stat st {};
        if (fstat(out->fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(out->fd) != 0) fail(out, errno);
    }
    if (close_output(out) != 0) fail(out, errno);
    if (!out->in_place && !out->failed && rename(out->tmp, out->target) != 0) fail(out, errno);
    if (out->failed) {
        if (!out->in_place && out->tmp[0]) unlink(out->tmp);
        out->tmp[0] = '\0';
        untrack_temporary(out);
        errno = out->error;
        return 0;
    }
    out->tmp[0] = '\0';
    untrack_temporary(out);
    if (!out->in_place && flush != PLATFORM_FLUSH_NONE) sync_folder(out->target);
    return 1;
}

void platform_file_out_abort(PlatformFileOut* out) {
    if (!out) return;
    const int saved_errno = errno;
    if (out->fd >= 0) close_output(out);
    if (!out->in_place && out->tmp[0]) unlink(out->tmp);
    out->tmp[0] = '\0';
    untrack_temporary(out);
    errno = saved_errno;
}

void platform_remove_open_temporaries() {
    const int saved_errno = errno;
    for (OpenTemporary& t : s_open)
        if (t.state.load() == 2) unlink(t.name);
    errno = saved_errno;
}

int platform_output_writable(const char* path) {
    PlatformFileOut out;
    if (!platform_output_target(path, out.target, sizeof out.target, &out.in_place)) return 0;
    if (out.in_place) return faccessat(AT_FDCWD, out.target, W_OK, AT_EACCESS) == 0 ? 1 : 0;
    if (access(out.target, F_OK) == 0 && faccessat(AT_FDCWD, out.target, W_OK, AT_EACCESS) != 0) return 0;
    const int fd = create_temporary(out.target, out.tmp, sizeof out.tmp);
    if (fd < 0) return 0;
    close(fd);
    unlink(out.tmp);
    return 1;
}

size_t platform_replace_name_max() { return NAME_MAX - k_file_tmp_suffix_len; }

int platform_write_file_atomic(const char* path, const void* data, size_t size) {
    return platform_write_file_replace(path, data, size, PLATFORM_FLUSH_FILE_AND_NAME);
}

int platform_write_file_replace(const char* path, const void* data, size_t size, PlatformFileFlush flush) {
    PlatformFileOut out;
    if (!platform_file_out_open(&out, path)) return 0;
    if (!platform_file_out_write(&out, data, size)) {
        const int error = out.error;
        platform_file_out_abort(&out);
        errno = error;
        return 0;
    }
    return platform_file_out_commit(&out, flush);
}
