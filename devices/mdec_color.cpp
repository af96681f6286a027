// Colour conversion of a 16 x 16 macroblock from four luma blocks and one
// quarter-resolution Cr and Cb block, into 24-bit or 15-bit pixels.
#include "devices/mdec_internal.h"

// The sum taken as a signed 9-bit number, then clamped to -128..127.
static int sat(int32_t x) {
    int32_t nine = static_cast<int32_t>(static_cast<uint32_t>(x) << 23) >> 23;
    return nine < -128 ? -128 : nine > 127 ? 127 : nine;
}

static int32_t red_term(int32_t cr) { return (cr * 359 + 128) >> 8; }
static int32_t green_term(int32_t cr, int32_t cb) {
    return (((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8;
}
static int32_t blue_term(int32_t cb) { return (cb * 454 + 128) >> 8; }

void mdec_ycc_to_rgb_reference(int y, int cr, int cb, int* r, int* g, int* b) {
    *r = sat(y + red_term(cr));
    *g = sat(y + green_term(cr, cb));
    *b = sat(y + blue_term(cb));
}

static uint32_t five_bits(int v) {
    const uint32_t u = static_cast<uint8_t>(v) ^ 0x80u;
    return u > 251 ? 31 : (u + 4) >> 3;
}

void mdec_convert_macroblock(const int8_t* cr, const int8_t* cb, const int8_t (*y)[64], uint8_t* dst) {
    const MdecState& m = g_mdec;
    // Each chroma sample serves four pixels: its three terms are worked out once.
    int32_t rt[64], gt[64], bt[64];
    for (int i = 0; i < 64; ++i) {
        rt[i] = red_term(cr[i]);
        gt[i] = green_term(cr[i], cb[i]);
        bt[i] = blue_term(cb[i]);
    }
    const uint8_t flip = m.output_signed ? 0 : 0x80;
    const uint32_t fixed = m.output_bit15 ? 0x8000u : 0;
    const uint32_t flip15 = m.output_signed ? 0x4210u : 0;
    const bool depth24 = m.output_depth == 2;
    for (int py = 0; py < 16; ++py) {
        const int8_t* left = y[(py >> 3) * 2] + (py & 7) * 8;
        const int8_t* right = y[(py >> 3) * 2 + 1] + (py & 7) * 8;
        const int crow = (py >> 1) * 8;
        for (int px = 0; px < 16; ++px) {
            const int luma = px < 8 ? left[px] : right[px - 8];
            const int c = crow + (px >> 1);
            const int r = sat(luma + rt[c]), g = sat(luma + gt[c]), b = sat(luma + bt[c]);
            if (depth24) {
                *dst++ = static_cast<uint8_t>(r) ^ flip;
                *dst++ = static_cast<uint8_t>(g) ^ flip;
                *dst++ = static_cast<uint8_t>(b) ^ flip;
            } else {
                const uint32_t h = (five_bits(r) | (five_bits(g) << 5) | (five_bits(b) << 10)) ^ flip15;
                const uint32_t word = h | fixed;
                *dst++ = static_cast<uint8_t>(word);
                *dst++ = static_cast<uint8_t>(word >> 8);
            }
        }
    }
}
