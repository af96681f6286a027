// Streaming output of a large diagnostic file (the freeze dumps) that the fatal
// paths may write from a signal handler: text is formatted by diag_text_printf
// into a caller's static buffer and handed to the output writer's streaming
// form, which uses system calls only. No stdio, no allocation, no locks, so an
// abort inside malloc or stdio cannot deadlock here.
#pragma once
#include <cstddef>

#include "platform/file_atomic.h"

struct DumpOut {
    PlatformFileOut* file;  // the caller's (static) writer output
    char* buf;
    size_t cap;
    size_t len;
    int failed;  // a write failed or a piece did not fit the buffer
    unsigned long long written;  // bytes handed to the file so far
};

// Opens path through the output writer. 1 on success; 0 (errno set) leaves
// nothing open.
int dump_out_open(DumpOut* o, PlatformFileOut* file, const char* path, char* buf, size_t cap);
void dump_out_put(DumpOut* o, const char* text);
void dump_out_char(DumpOut* o, char c);
// The conversions of diag_text_printf; a piece longer than the buffer fails the file.
void dump_out_printf(DumpOut* o, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Publishes the file: 1 when it holds every byte. A failed file is dropped
// (the writer leaves the target as it was) and 0 comes with errno set.
int dump_out_close(DumpOut* o, PlatformFileFlush flush);
