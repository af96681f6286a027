// Colour conversion of a 16 x 16 macroblock from four luma blocks and one
// quarter-resolution Cr and Cb block, into 24-bit or 15-bit pixels. Each sum
// of luma and chroma term is taken as a signed 9-bit number, then clamped to
// -128..127; products, masks and shifts are on 32-bit two's-complement values.
#include "devices/mdec_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static int sat(int32_t x) {
    int32_t nine = static_cast<int32_t>(static_cast<uint32_t>(x) << 23) >> 23;
    return nine < -128 ? -128 : nine > 127 ? 127 : nine;
}

static int32_t red_term(int32_t cr) { return (cr * 359 + 128) >> 8; }
static int32_t green_term(int32_t cr, int32_t cb) { return (((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8; }
static int32_t blue_term(int32_t cb) { return (cb * 454 + 128) >> 8; }

// 0..255 to five bits, the top four values kept from carrying into the next field.
static uint32_t five_bits(uint32_t u) { return u > 251 ? 31 : (u + 4) >> 3; }

// 0..255 as stored (-128..127 flipped) to five bits.
static uint8_t five_bits_of(int v) { return static_cast<uint8_t>(five_bits(static_cast<uint8_t>(v) ^ 0x80u)); }

// Straight loops over whole rows and planes, which the compiler runs several
// lanes at a time: the chroma terms once per sample, the clamped colours per
// pixel, then the packing of the output format.
uint32_t mdec_macroblock_reference(const int8_t* cr, const int8_t* cb, const int8_t (*y)[64], uint8_t* dst) {
    int16_t rt[64], gt[64], bt[64];
    for (int c = 0; c < 64; ++c) {
        rt[c] = static_cast<int16_t>(red_term(cr[c]));
        gt[c] = static_cast<int16_t>(green_term(cr[c], cb[c]));
        bt[c] = static_cast<int16_t>(blue_term(cb[c]));
    }
    int16_t r[256], g[256], b[256];  // pixel py * 16 + px
    for (int py = 0; py < 16; ++py)
        for (int half = 0; half < 2; ++half) {
            const int8_t* luma = y[(py >> 3) * 2 + half] + (py & 7) * 8;
            const int c0 = (py >> 1) * 8 + half * 4, p0 = py * 16 + half * 8;
            for (int i = 0; i < 8; ++i) {
                r[p0 + i] = static_cast<int16_t>(sat(luma[i] + rt[c0 + (i >> 1)]));
                g[p0 + i] = static_cast<int16_t>(sat(luma[i] + gt[c0 + (i >> 1)]));
                b[p0 + i] = static_cast<int16_t>(sat(luma[i] + bt[c0 + (i >> 1)]));
            }
        }
    const MdecState& m = g_mdec;
    if (m.output_depth == 2) {
        const int flip = m.output_signed ? 0 : 0x80;
        for (int p = 0; p < 256; ++p) {
            dst[3 * p] = static_cast<uint8_t>(r[p] ^ flip);
            dst[3 * p + 1] = static_cast<uint8_t>(g[p] ^ flip);
            dst[3 * p + 2] = static_cast<uint8_t>(b[p] ^ flip);
        }
        return 768;
    }
    // Five bits never reach bit 15, so setting it is the same as flipping it.
    const uint32_t fixed = (m.output_signed ? 0x4210u : 0u) | (m.output_bit15 ? 0x8000u : 0u);
    for (int p = 0; p < 256; ++p) {
        const uint32_t h = (five_bits_of(r[p]) | five_bits_of(g[p]) << 5 | five_bits_of(b[p]) << 10) ^ fixed;
        dst[2 * p] = static_cast<uint8_t>(h);
        dst[2 * p + 1] = static_cast<uint8_t>(h >> 8);
    }
    return 512;
}

#if defined(__SSE2__)

// Eight pixels of one luma row with their chroma terms: R, G, B as 16-bit
// lanes already clamped to -128..127.
struct Rgb8 {
    __m128i r, g, b;
};

static __m128i sat_v(__m128i luma, __m128i term) {
    const __m128i x = _mm_add_epi16(luma, term);  // both small: no 16-bit overflow
    const __m128i nine = _mm_srai_epi16(_mm_slli_epi16(x, 7), 7);
    return _mm_min_epi16(_mm_max_epi16(nine, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
}

static __m128i five_bits_v(__m128i v) {
    const __m128i u = _mm_add_epi16(v, _mm_set1_epi16(128));
    return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(u, _mm_set1_epi16(4)), 3), _mm_set1_epi16(31));
}

void mdec_convert_macroblock(const int8_t* cr, const int8_t* cb, const int8_t (*y)[64], uint8_t* dst) {
    const MdecState& m = g_mdec;
    // Each chroma sample serves four pixels: its three terms are worked out once.
    alignas(16) int16_t rt[64], gt[64], bt[64];
    for (int i = 0; i < 64; ++i) {
        rt[i] = static_cast<int16_t>(red_term(cr[i]));
        gt[i] = static_cast<int16_t>(green_term(cr[i], cb[i]));
        bt[i] = static_cast<int16_t>(blue_term(cb[i]));
    }
    const bool depth24 = m.output_depth == 2;
    const uint8_t flip = m.output_signed ? 0 : 0x80;
    const __m128i fixed15 =
        _mm_set1_epi16(static_cast<int16_t>((m.output_signed ? 0x4210 : 0) ^ (m.output_bit15 ? 0x8000 : 0)));
    for (int py = 0; py < 16; ++py) {
        const int crow = (py >> 1) * 8;
        const __m128i r4 = _mm_load_si128(reinterpret_cast<const __m128i*>(rt + crow));
        const __m128i g4 = _mm_load_si128(reinterpret_cast<const __m128i*>(gt + crow));
        const __m128i b4 = _mm_load_si128(reinterpret_cast<const __m128i*>(bt + crow));
        for (int half = 0; half < 2; ++half) {
            const int8_t* row = y[(py >> 3) * 2 + half] + (py & 7) * 8;
            __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
            luma = _mm_srai_epi16(_mm_unpacklo_epi8(luma, luma), 8);
            // Chroma samples 0-3 (left) or 4-7 (right) of the row, each for two pixels.
            const Rgb8 p = half == 0 ? Rgb8{sat_v(luma, _mm_unpacklo_epi16(r4, r4)),
                                            sat_v(luma, _mm_unpacklo_epi16(g4, g4)),
                                            sat_v(luma, _mm_unpacklo_epi16(b4, b4))}
                                     : Rgb8{sat_v(luma, _mm_unpackhi_epi16(r4, r4)),
                                            sat_v(luma, _mm_unpackhi_epi16(g4, g4)),
                                            sat_v(luma, _mm_unpackhi_epi16(b4, b4))};
            if (depth24) {
                alignas(16) int16_t r[8], g[8], b[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(r), p.r);
                _mm_store_si128(reinterpret_cast<__m128i*>(g), p.g);
                _mm_store_si128(reinterpret_cast<__m128i*>(b), p.b);
                for (int i = 0; i < 8; ++i) {
                    *dst++ = static_cast<uint8_t>(r[i]) ^ flip;
                    *dst++ = static_cast<uint8_t>(g[i]) ^ flip;
                    *dst++ = static_cast<uint8_t>(b[i]) ^ flip;
                }
            } else {
                __m128i h = _mm_or_si128(five_bits_v(p.r), _mm_slli_epi16(five_bits_v(p.g), 5));
                h = _mm_xor_si128(_mm_or_si128(h, _mm_slli_epi16(five_bits_v(p.b), 10)), fixed15);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), h);
                dst += 16;
            }
        }
    }
}

#else

void mdec_convert_macroblock(const int8_t* cr, const int8_t* cb, const int8_t (*y)[64], uint8_t* dst) {
    mdec_macroblock_reference(cr, cb, y, dst);
}

#endif
