// Bounded text building for reports written from failing threads: fixed
// buffers, no allocation. A formatted piece that does not fit is dropped (the
// position stays, so the next piece overwrites its partial text); a fixed piece
// is appended only when it fits with its terminating NUL.
#pragma once
#include <cstddef>
#include <cstdint>

struct DiagText {
    char* buf;
    size_t cap;
    size_t pos;
};

void diag_text_put(DiagText* t, const char* text);
void diag_text_printf(DiagText* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Bytes as lowercase hex, two digits each; stops early when the buffer is full.
void diag_text_hex(DiagText* t, const uint8_t* bytes, size_t n);

// JSON-safe copies of outside text into dst (capacity size): '"' and '\' get a
// backslash, control characters are dropped (or become a space when
// control_to_space), and copying stops once the written length + 2 would
// exceed size - 1. Returns the length written.
size_t diag_escape(char* dst, size_t size, const char* src, int control_to_space);
