// Whole-file replacement for reports written from signal handlers: only
// open(2), write(2), fsync(2), close(2) and rename(2), with the fixed temporary
// name path + ".tmp" (a unique name would need mkstemp and formatting, which a
// signal handler must not call). The buffers of those reports are single
// static ones, so two writers at once would clash before the file does.
#pragma once
#include <cstddef>

// Returns 1 when path holds the data; on failure 0, and path is left as it was.
int diag_write_report_file(const char* path, const void* data, size_t size);
