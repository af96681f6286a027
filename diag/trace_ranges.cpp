#include "diag/trace_ranges.h"

#include <cctype>
#include <cstring>

#include "platform/number_text.h"

static const char* skip_space(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// An unsigned 32-bit number in C notation at p (after white space), up to
// the next blank, comma or semicolon; null on error.
static const char* parse_number(const char* p, uint32_t* out) {
    p = skip_space(p);
    const size_t len = std::strcspn(p, " \t\r\n\v\f,;");
    if (len == 0 || !psx_number_u32_n(p, len, PSX_NUMBER_C, out)) return nullptr;
    return skip_space(p + len);
}

int psx_debug_parse_trace_ranges(const char* text, TraceRange* out, int max) {
    if (!text || !out || max < 0) return -1;
    const char* p = skip_space(text);
    if (!*p) return 0;
    int n = 0;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        p = parse_number(p, &lo);
        if (!p || *p != ',') return -1;
        p = parse_number(p + 1, &hi);
        if (!p) return -1;
        lo &= 0x1FFFFFFFu;
        hi &= 0x1FFFFFFFu;
        if (lo >= hi) return -1;
        if (n == max) return -2;
        out[n++] = TraceRange{lo, hi};
        if (!*p) return n;
        if (*p != ';') return -1;
        p = skip_space(p + 1);
        if (!*p) return -1;
    }
}
