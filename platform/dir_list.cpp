/*
 * Lists a folder through a callback and tells folders from regular files, using stat so that links
 * are followed.
 */
#include "platform/dir_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

int platform_list_dir(const char* dir, int (*fn)(const PlatformDirEntry* entry, void* user), void* user) {
    if (!dir || !fn) return -1;
    DIR* d = opendir(dir);
    if (!d) return -1;
    int n = 0;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        char path[4096];
        // snprintf returns the length it needed, so an entry whose path would be cut is skipped
        // and not counted.
        if (snprintf(path, sizeof path, "%s/%s", dir, e->d_name) >= static_cast<int>(sizeof path)) continue;
        struct stat st;
        PlatformDirEntry entry{e->d_name, 0, 0, 0};
        // When stat fails, as for a dangling link, the entry is still reported with its flags and
        // time at 0.
        if (stat(path, &st) == 0) {
            entry.is_dir = S_ISDIR(st.st_mode);
            entry.is_file = S_ISREG(st.st_mode);
            entry.write_time = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
                               static_cast<uint64_t>(st.st_mtim.tv_nsec);
        }
        // Counted before the call, so the entry that stops the listing is included.
        ++n;
        if (!fn(&entry, user)) break;
    }
    closedir(d);
    return n;
}

int platform_is_dir(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int platform_is_file(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
