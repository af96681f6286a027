/*
 * Appends text to a caller's fixed buffer, with pos as the shared write position that moves past
 * accepted text and stays put for a rejected piece.
 */
#include "diag/diag_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void diag_text_put(DiagText* t, const char* text) {
    size_t n = std::strlen(text);
    // One byte is held back for the NUL, so cap must be at least 1.
    if (t->pos + n > t->cap - 1) return;
    std::memcpy(t->buf + t->pos, text, n);
    t->pos += n;
    t->buf[t->pos] = 0;
}

void diag_text_printf(DiagText* t, const char* format, ...) {
    size_t room = t->cap - t->pos;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(t->buf + t->pos, room, format, ap);
    va_end(ap);
    // vsnprintf returns the length it needed without the NUL, so with room 8 a text of 7 fits and
    // one of 8 is dropped.
    if (n < 0 || static_cast<size_t>(n) >= room) {
        t->buf[t->pos] = 0;
        return;
    }
    t->pos += static_cast<size_t>(n);
}

void diag_text_hex(DiagText* t, const uint8_t* bytes, size_t n) {
    static const char k_digits[] = "0123456789abcdef";
    // With cap 5, two bytes give four digits and the NUL takes the last place.
    for (size_t i = 0; i < n && t->pos + 2 < t->cap; ++i) {
        t->buf[t->pos++] = k_digits[bytes[i] >> 4];
        t->buf[t->pos++] = k_digits[bytes[i] & 15];
    }
    if (t->pos < t->cap) t->buf[t->pos] = 0;
}

size_t diag_escape(char* dst, size_t size, const char* src, int control_to_space) {
    size_t w = 0;
    // Reserves two places because a quote or backslash writes a pair. A null src gives an empty
    // string.
    for (const char* p = src; p && *p && w + 2 <= size - 1; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            dst[w++] = '\\';
            dst[w++] = static_cast<char>(c);
        } else if (c < 0x20) {
            if (control_to_space) dst[w++] = ' ';
        } else {
            dst[w++] = static_cast<char>(c);
        }
    }
    dst[w] = 0;
    return w;
}
