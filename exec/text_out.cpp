/*
 * Builds text piece by piece in a caller's buffer, with len marking the terminator that the next
 * piece overwrites.
 */
#include "exec/text_out.h"

#include <cstdarg>
#include <cstdio>

TextOut text_out(char* buffer, size_t size) {
    TextOut o{buffer, buffer ? size : 0, 0};
    if (o.size) o.buf[0] = 0;
    return o;
}

void text_put(TextOut* o, const char* fmt, ...) {
    if (o->len + 1 >= o->size) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(o->buf + o->len, o->size - o->len, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf reports the uncut length, so size 8, len 5 and n 10 advance len to 7.
    size_t room = o->size - o->len - 1;
    o->len += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
}

size_t text_room(const TextOut* o) { return o->size > o->len + 1 ? o->size - o->len - 1 : 0; }
