/*
 * Turns text into unsigned numbers through one reader, psx_number_read, which picks the base and
 * checks each digit. The 64-bit call accepts only its "fits" result, the 32-bit calls narrow that
 * further, and each writes *out only on success.
 */
#include "platform/number_text.h"

#include <cstring>

static int digit_of(char c, unsigned base) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    // A digit too large for the base is refused, such as 8 in octal or "a" in decimal.
    return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

PsxNumberRead psx_number_read(const char* text, unsigned long len, PsxNumberForm form, uint64_t* out) {
    if (!text) return PSX_NUMBER_NONE;
    const char* p = text;
    const char* end = text + len;
    unsigned base = form == PSX_NUMBER_HEX ? 16 : 10;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (form == PSX_NUMBER_C && end - p >= 2 && p[0] == '0') {
        // The leading 0 stays as a harmless first digit: "010" gives 8, while a lone "0" is read
        // as decimal.
        base = 8;
    }
    if (p == end) return PSX_NUMBER_NONE;  // "" or "0x" alone names no number
    uint64_t value = 0;
    bool past = false;
    for (; p < end; ++p) {
        const int d = digit_of(*p, base);
        if (d < 0) return PSX_NUMBER_NONE;
        const uint64_t digit = static_cast<uint64_t>(d);
        // Tests before multiplying, as the product could wrap. For 18446744073709551616 the last
        // step compares 1844674407370955161 with (UINT64_MAX - 6) / 10 = 1844674407370955160, so
        // it is past.
        if (value > (UINT64_MAX - digit) / base) past = true;  // leading zeros are no bits, more digits are
        if (!past) value = value * base + digit;
    }
    if (past) return PSX_NUMBER_PAST_64_BITS;
    *out = value;
    return PSX_NUMBER_FITS;
}

int psx_number_u64_n(const char* text, unsigned long len, PsxNumberForm form, uint64_t* out) {
    uint64_t v = 0;
    if (psx_number_read(text, len, form, &v) != PSX_NUMBER_FITS) return 0;
    *out = v;
    return 1;
}

int psx_number_u32_n(const char* text, unsigned long len, PsxNumberForm form, uint32_t* out) {
    uint64_t v = 0;
    if (!psx_number_u64_n(text, len, form, &v) || v > 0xFFFFFFFFull) return 0;
    *out = static_cast<uint32_t>(v);
    return 1;
}

int psx_number_u32(const char* text, PsxNumberForm form, uint32_t* out) {
    return text ? psx_number_u32_n(text, std::strlen(text), form, out) : 0;
}
