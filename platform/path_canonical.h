// Canonical paths: the absolute path with links resolved, of a path or of an
// open file descriptor.
#pragma once
#include <cstddef>

// 1 and the NUL-terminated path in `out` on success; 0 when the path does not
// exist, the arguments are unusable or the result does not fit in `out_size`.
int platform_path_canonical(const char* path, char* out, size_t out_size);
int platform_fd_canonical(int fd, char* out, size_t out_size);
