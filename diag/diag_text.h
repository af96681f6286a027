// Bounded text building for reports written from failing threads and signal
// handlers: fixed buffers, no allocation, no C library formatting (its stdio and
// locale code is not safe to enter from a signal handler). A formatted piece
// that does not fit is dropped (the position stays, so the next piece
// overwrites its partial text); a fixed piece is appended only when it fits
// with its terminating NUL.
#pragma once
#include <cstddef>
#include <cstdint>

struct DiagText {
    char* buf;
    size_t cap;
    size_t pos;
};

void diag_text_put(DiagText* t, const char* text);
// printf-style pieces with the conversions d, i, u, x, X, s, c and %, the flags
// '-' and '0', a decimal width and the length modifiers l, ll and z. A format
// outside that set drops the piece.
void diag_text_printf(DiagText* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The UTC time of `seconds` since the epoch as "YYYY-MM-DDTHH:MM:SSZ".
void diag_text_utc_stamp(DiagText* t, long long seconds);
// Bytes as lowercase hex, two digits each; stops early when the buffer is full.
void diag_text_hex(DiagText* t, const uint8_t* bytes, size_t n);

// JSON-safe copies of outside text into dst (capacity size): '"' and '\' get a
// backslash, control characters are dropped (or become a space when
// control_to_space), and copying stops once the written length + 2 would
// exceed size - 1. Returns the length written.
size_t diag_escape(char* dst, size_t size, const char* src, int control_to_space);
