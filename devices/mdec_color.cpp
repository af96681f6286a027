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

uint32_t mdec_pixel_reference(int y, int cr, int cb, uint8_t* dst) {
    const MdecState& m = g_mdec;
    const int rgb[3] = {sat(y + red_term(cr)), sat(y + green_term(cr, cb)), sat(y + blue_term(cb))};
    if (m.output_depth == 2) {
        for (int i = 0; i < 3; ++i) dst[i] = static_cast<uint8_t>(m.output_signed ? rgb[i] : rgb[i] ^ 0x80);
        return 3;
    }
    uint32_t h = 0;
    for (int i = 0; i < 3; ++i) h |= five_bits(static_cast<uint8_t>(rgb[i]) ^ 0x80u) << (5 * i);
    if (m.output_signed) h ^= 0x4210;
    if (m.output_bit15) h |= 0x8000;
    dst[0] = static_cast<uint8_t>(h);
    dst[1] = static_cast<uint8_t>(h >> 8);
    return 2;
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
    for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px) {
            const int c = (py >> 1) * 8 + (px >> 1);
            dst += mdec_pixel_reference(y[(py >> 3) * 2 + (px >> 3)][(py & 7) * 8 + (px & 7)], cr[c], cb[c], dst);
        }
}

#endif
