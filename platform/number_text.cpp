#include "platform/number_text.h"

#include <cstring>

static int digit_of(char c, unsigned base) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

int psx_number_u32_n(const char* text, unsigned long len, PsxNumberForm form, uint32_t* out) {
    if (!text) return 0;
    const char* p = text;
    const char* end = text + len;
    unsigned base = form == PSX_NUMBER_HEX ? 16 : 10;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
        if (p == end) return 0;  // "0x" alone names no number
    } else if (form == PSX_NUMBER_C && end - p >= 2 && p[0] == '0') {
        base = 8;
    }
    if (p == end) return 0;
    uint64_t value = 0;
    for (; p < end; ++p) {
        const int d = digit_of(*p, base);
        if (d < 0) return 0;
        value = value * base + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFull) return 0;  // leading zeros are fine, more bits are not
    }
    *out = static_cast<uint32_t>(value);
    return 1;
}

int psx_number_u32(const char* text, PsxNumberForm form, uint32_t* out) {
    return text ? psx_number_u32_n(text, std::strlen(text), form, out) : 0;
}
