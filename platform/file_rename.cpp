// Renaming without replacing what stands at the new name.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/file_atomic.h"

int platform_rename_no_replace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
    // Only a missing renameat2 or an unsupported flag reaches the fallback.
    if (errno != EINVAL && errno != ENOSYS) return 0;
    struct stat st {};
    // lstat does not follow links, so a dangling link also counts as taken.
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return 0;
    }
    return std::rename(from, to) == 0;
}
