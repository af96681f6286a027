// Start-up check that the fast inverse DCT and colour conversion give exactly
// what the plain definitions give. A difference means a miscompiled or broken
// decoder: every movie would be wrong, so the program stops at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/mdec_internal.h"

namespace {

struct Lcg {
    uint32_t x;
    uint32_t next() { return x = x * 1664525u + 1013904223u; }
};

}  // namespace

[[noreturn]] static void self_test_failed(const char* what, int index) {
    std::fprintf(stderr, "vandrel: MDEC self-test failed: %s %d differs from the plain form\n", what, index);
    std::abort();
}

static bool idct_agrees(const int16_t* b, const int16_t* scale) {
    MdecBlock block{};
    for (int c = 0; c < 8; ++c)
        for (int m = 0; m < 8; ++m) {
            block.coef[m * 8 + c] = b[c * 8 + m];
            if (b[c * 8 + m] != 0) {
                block.rows |= 1u << m;
                if (c * 8 + m != 0) block.ac += 1;
            }
        }
    int8_t fast[64], plain[64];
    mdec_idct(block, scale, fast);
    mdec_idct_reference(b, scale, plain);
    return std::memcmp(fast, plain, sizeof fast) == 0;
}

static void check_idct() {
    int16_t scale[64];
    for (int k = 0; k < 8; ++k)
        for (int m = 0; m < 8; ++m) scale[k * 8 + m] = static_cast<int16_t>((((m - k) % 9 + 9) % 9 - 4) * 256);
    mdec_idct_prepare(scale);
    int16_t b[64];
    for (int i = 0; i < 8; ++i) {
        std::memset(b, 0, sizeof b);
        b[0] = static_cast<int16_t>(100 * i);
        if (!idct_agrees(b, scale)) self_test_failed("DC-only block", i);
    }
    Lcg rng{0xC0FFEEu};
    for (int i = 0; i < 504; ++i) {
        for (int16_t& v : b) v = static_cast<int16_t>(static_cast<int32_t>(rng.next() >> 16) - 32768);
        if (!idct_agrees(b, scale)) self_test_failed("block", 8 + i);
    }
}

// Rows of eight pixels from random words (Y, Cr, Cb in the low three bytes),
// laid out as macroblocks and converted whole in every output format.
static void check_colour(uint32_t seed, int rows) {
    const MdecState saved = g_mdec;
    Lcg rng{seed};
    for (int first = 0; first < rows; first += 32) {
        int8_t cr[64] = {}, cb[64] = {}, y[4][64] = {};
        for (int row = 0; row < 32 && first + row < rows; ++row)
            for (int x = 0; x < 8; ++x) {
                const uint32_t w = rng.next();
                const int py = row >> 1, px = (row & 1) * 8 + x;  // two rows of eight per pixel row
                y[(py >> 3) * 2 + (px >> 3)][(py & 7) * 8 + (px & 7)] = static_cast<int8_t>(w);
                cr[(py >> 1) * 8 + (px >> 1)] = static_cast<int8_t>(w >> 8);
                cb[(py >> 1) * 8 + (px >> 1)] = static_cast<int8_t>(w >> 16);
            }
        for (int format = 0; format < 8; ++format) {
            g_mdec.output_depth = static_cast<uint8_t>(2 + (format & 1));
            g_mdec.output_signed = (format >> 1) & 1;
            g_mdec.output_bit15 = (format >> 2) & 1;
            uint8_t fast[16 * 16 * 3], plain[16 * 16 * 3];
            mdec_convert_macroblock(cr, cb, y, fast);
            const uint32_t n = mdec_macroblock_reference(cr, cb, y, plain);
            if (std::memcmp(fast, plain, n) != 0) self_test_failed("macroblock of rows from", first);
        }
    }
    g_mdec = saved;
}

void mdec_self_test() {
    check_idct();
    check_colour(0xC0FFEEu, 256);
    check_colour(0xBADC0DEEu, 64);
}
