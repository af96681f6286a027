#include "platform/file_atomic.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t k_path_max = 4096;
constexpr const char k_tmp_infix[] = ".tmp";
constexpr int k_name_digits = 8;
constexpr int k_create_tries = 64;

std::atomic<uint32_t> s_tmp_serial{0};

// Opens a new file named path + ".tmp" + 8 hex digits (exclusive create, so an
// existing file is never reused). Mode 0666 lets the umask decide, as for any
// file the program creates. Returns the descriptor and the name in `name`.
int create_temporary(const char* path, char* name, size_t name_size) {
    const size_t len = std::strlen(path);
    if (len + sizeof k_tmp_infix - 1 + k_name_digits + 1 > name_size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(name, path, len);
    std::memcpy(name + len, k_tmp_infix, sizeof k_tmp_infix - 1);
    char* digits = name + len + sizeof k_tmp_infix - 1;
    for (int attempt = 0; attempt < k_create_tries; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint32_t tag = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(now.tv_nsec) ^
                       (s_tmp_serial.fetch_add(1, std::memory_order_relaxed) << 20);
        for (int i = k_name_digits - 1; i >= 0; --i, tag >>= 4) digits[i] = "0123456789abcdef"[tag & 15];
        digits[k_name_digits] = '\0';
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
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
    char folder[k_path_max];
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

}  // namespace

int platform_write_file_atomic(const char* path, const void* data, size_t size) {
    return platform_write_file_replace(path, data, size, PLATFORM_FLUSH_FILE_AND_NAME);
}

int platform_write_file_replace(const char* path, const void* data, size_t size, PlatformFileFlush flush) {
    if (!path || !*path) return 0;
    char tmp[k_path_max];
    int fd = create_temporary(path, tmp, sizeof tmp);
    if (fd < 0) return 0;
    bool ok = write_all(fd, data, size);
    // The file being replaced keeps its permissions.
    struct stat old {};
    if (ok && stat(path, &old) == 0 && S_ISREG(old.st_mode) && fchmod(fd, old.st_mode & 07777) != 0) ok = false;
    if (ok && flush == PLATFORM_FLUSH_FILE_AND_NAME && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmp, path) != 0) ok = false;
    if (!ok) {
        unlink(tmp);
        return 0;
    }
    if (flush != PLATFORM_FLUSH_NONE) sync_folder(path);
    return 1;
}
