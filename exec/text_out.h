// Bounded text building for reports written into a caller's buffer: output past
// the end is dropped and the text stays terminated.
#pragma once
#include <cstddef>

struct TextOut {
    char* buf;
    size_t size;
    size_t len;
};

// Starts on buffer (size 0 or null: nothing is written).
TextOut text_out(char* buffer, size_t size);
void text_put(TextOut* o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Bytes still free (the terminator not counted).
size_t text_room(const TextOut* o);
