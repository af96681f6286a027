// Removal of the temporaries a killed writer left beside its target. The folder
// is read with getdents64 into a buffer on the stack, so this too is safe in a
// signal handler.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/file_atomic.h"
#include "platform/file_tmp_name.h"

namespace {

// A temporary younger than this may belong to a writer that has created it and
// not yet taken its lock.
constexpr time_t k_stale_seconds = 2;
constexpr int k_cleaned_slots = 128;

// Targets already cleaned in this process, by hash (0 = free slot).
std::atomic<uint64_t> s_cleaned[k_cleaned_slots];

uint64_t path_hash(const char* path) {
    uint64_t h = 14695981039346656037ull;
    for (const char* p = path; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    return h ? h : 1;
}

// True the first time a target is seen; a full table cleans every time.
bool first_time(const char* target) {
    const uint64_t h = path_hash(target);
    for (std::atomic<uint64_t>& slot : s_cleaned) {
        uint64_t seen = slot.load(std::memory_order_relaxed);
        if (seen == h) return false;
        if (seen == 0 && slot.compare_exchange_strong(seen, h)) return true;
        if (seen == h) return false;
    }
    return true;
}

// Whether `entry` is a temporary name: some target's name, ".tmp" and exactly
// eight lower-case hex digits. The target's name is the first `*target_len`
// bytes.
bool is_temporary_name(const char* entry, size_t* target_len) {
    const size_t len = std::strlen(entry);
    if (len <= k_file_tmp_suffix_len) return false;
    const char* rest = entry + len - k_file_tmp_suffix_len;
    if (std::strncmp(rest, k_file_tmp_infix, k_file_tmp_infix_len) != 0) return false;
    rest += k_file_tmp_infix_len;
    for (size_t i = 0; i < k_file_tmp_digits; ++i) {
        const char c = rest[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    *target_len = len - k_file_tmp_suffix_len;
    return true;
}

bool is_own_temporary(const char* entry, const char* base, size_t base_len) {
    size_t target_len = 0;
    return is_temporary_name(entry, &target_len) && target_len == base_len && std::strncmp(entry, base, base_len) == 0;
}

// Removes the entry when it is a regular file, old enough, and no writer holds
// its lock. The lock is taken before the unlink and kept until after it.
bool remove_if_stale(int dir, const char* name, time_t now) {
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool removed = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= k_stale_seconds &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = unlinkat(dir, name, 0) == 0;
    close(fd);
    return removed;
}

struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Removes the stale temporaries in the open folder `dir` whose names `take`
// accepts; returns the number removed.
template <typename Take>
int sweep_folder(int dir, Take take) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int removed = 0;
    alignas(8) char buf[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const LinuxDirent64* e = reinterpret_cast<const LinuxDirent64*>(buf + at);
            at += e->d_reclen;
            if ((e->d_type == DT_REG || e->d_type == DT_UNKNOWN) && take(e->d_name) &&
                remove_if_stale(dir, e->d_name, now.tv_sec))
                ++removed;
        }
    }
    return removed;
}

}  // namespace

int platform_remove_stale_temporaries_in(const char* folder, int (*is_target)(const char* name, size_t len)) {
    if (!folder || !*folder || !is_target) return 0;
    const int saved_errno = errno;
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        errno = saved_errno;
        return 0;
    }
    const int removed = sweep_folder(dir, [is_target](const char* name) {
        size_t target_len = 0;
        return is_temporary_name(name, &target_len) && is_target(name, target_len);
    });
    close(dir);
    errno = saved_errno;
    return removed;
}

int platform_remove_stale_temporaries(const char* target) {
    if (!target || !*target || !first_time(target)) return 0;
    const int saved_errno = errno;
    char folder[PLATFORM_OUT_PATH_MAX];
    const char* slash = std::strrchr(target, '/');
    const char* base = slash ? slash + 1 : target;
    const size_t base_len = std::strlen(base);
    if (slash) {
        const size_t len = slash == target ? 1 : static_cast<size_t>(slash - target);
        if (len >= sizeof folder) return 0;
        std::memcpy(folder, target, len);
        folder[len] = '\0';
    } else {
        folder[0] = '.';
        folder[1] = '\0';
    }
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        errno = saved_errno;
        return 0;
    }
    const int removed =
        sweep_folder(dir, [base, base_len](const char* name) { return is_own_temporary(name, base, base_len); });
    close(dir);
    errno = saved_errno;
    return removed;
}
