// Whole-file replacement: the data goes to a temporary file in the same folder,
// is flushed, and is renamed over the target, so a failed write leaves the old
// file intact.
#pragma once
#include <cstddef>

// Returns 1 on success; on failure returns 0, leaves `path` as it was and
// removes the temporary file.
int platform_write_file_atomic(const char* path, const void* data, size_t size);
