// Folder listing: the plain entries of one folder, without "." and "..".
#pragma once
#include <cstdint>

struct PlatformDirEntry {
    const char* name;     // the entry's name, valid during the callback only
    int is_dir;           // a folder (links followed)
    int is_file;          // a regular file (links followed)
    uint64_t write_time;  // last modification, nanoseconds since the epoch
};

// Calls fn for every entry; fn returns 0 to stop the listing. Returns the
// number of entries passed to fn, or -1 when the folder cannot be opened.
int platform_list_dir(const char* dir, int (*fn)(const PlatformDirEntry* entry, void* user), void* user);
// 1 when path names an existing folder / regular file (links followed).
int platform_is_dir(const char* path);
int platform_is_file(const char* path);
