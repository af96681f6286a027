// Whole-file replacement: the data goes to a temporary file in the same folder,
// is flushed, and is renamed over the target, so a failed write leaves the old
// file intact. The folder is flushed after the rename so that the new name
// survives a power cut too.
//
// A replaced file keeps its permission bits; a new file gets the ones the
// process's umask leaves of 0666.
//
// Safe in a signal handler: no allocation, no stdio, only system calls.
#pragma once
#include <cstddef>

// Returns 1 on success; on failure returns 0, leaves `path` as it was and
// removes the temporary file.
int platform_write_file_atomic(const char* path, const void* data, size_t size);

// What of a replacement waits for the disk. Every reader sees the old file or
// the whole new one either way; only a power cut tells them apart.
enum PlatformFileFlush : int {
    PLATFORM_FLUSH_FILE_AND_NAME,  // as platform_write_file_atomic: survives a power cut
    PLATFORM_FLUSH_NAME,           // the rename reaches the disk, the data in its own time
    PLATFORM_FLUSH_NONE,           // for files read while the process runs, or by the one that started it
};
int platform_write_file_replace(const char* path, const void* data, size_t size, PlatformFileFlush flush);
