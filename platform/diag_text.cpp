#include "platform/diag_text.h"

#include <cstdio>
#include <cstring>

DiagText diag_text_start(char* buf, size_t cap, DiagTextOverflow overflow) {
    DiagText t{buf, buf ? cap : 0, 0};
    t.cut = overflow;
    if (t.cap) t.buf[0] = 0;
    return t;
}

size_t diag_text_room(const DiagText* t) { return t->cap > t->pos + 1 ? t->cap - t->pos - 1 : 0; }

void diag_text_put(DiagText* t, const char* text) {
    size_t n = std::strlen(text);
    size_t room = diag_text_room(t);
    t->total += n;
    if (n > room) {
        t->full = 1;
        if (!t->cut) return;
        n = room;
    }
    if (!t->cap) return;
    std::memcpy(t->buf + t->pos, text, n);
    t->pos += n;
    t->buf[t->pos] = 0;
}

void diag_text_vprintf(DiagText* t, const char* format, va_list args) {
    const size_t room = t->cap > t->pos ? t->cap - t->pos : 0;  // terminator included
    int n = std::vsnprintf(room ? t->buf + t->pos : nullptr, room, format, args);
    if (n < 0) {
        if (room) t->buf[t->pos] = 0;
        return;
    }
    t->total += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < room) {
        t->pos += static_cast<size_t>(n);
        return;
    }
    t->full = 1;
    if (!room) return;
    if (t->cut) t->pos = t->cap - 1;  // vsnprintf kept what fits and terminated it
    else t->buf[t->pos] = 0;
}

void diag_text_printf(DiagText* t, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    diag_text_vprintf(t, format, ap);
    va_end(ap);
}

void diag_text_hex(DiagText* t, const uint8_t* bytes, size_t n) {
    static const char k_digits[] = "0123456789abcdef";
    t->total += 2 * n;
    size_t i = 0;
    for (; i < n && t->pos + 2 < t->cap; ++i) {
        t->buf[t->pos++] = k_digits[bytes[i] >> 4];
        t->buf[t->pos++] = k_digits[bytes[i] & 15];
    }
    if (i < n) t->full = 1;
    if (t->pos < t->cap) t->buf[t->pos] = 0;
}

void diag_text_append(std::string* out, const char* format, ...) {
    char piece[1024];
    DiagText t = diag_text_start(piece, sizeof piece, DIAG_TEXT_CUT);
    va_list ap;
    va_start(ap, format);
    diag_text_vprintf(&t, format, ap);
    va_end(ap);
    out->append(piece, t.pos);
}

size_t diag_escape(char* dst, size_t size, const char* src, int control_to_space) {
    size_t w = 0;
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
