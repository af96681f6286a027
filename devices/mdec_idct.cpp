// The inverse DCT: two passes of 8 x 8 dot products with the guest's scale
// table, rounded by 0x4000 >> 15, the first pass kept to 16 bits, the second
// wrapped to 9 bits and clamped to -128..127. Sums wrap at 32 bits.
#include <cstring>

#include "devices/mdec_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static int32_t round15(uint32_t sum) { return static_cast<int32_t>(sum + 0x4000u) >> 15; }

static int8_t to_sample(int32_t v) {
    int32_t nine = static_cast<int32_t>(static_cast<uint32_t>(v) << 23) >> 23;
    return static_cast<int8_t>(nine < -128 ? -128 : nine > 127 ? 127 : nine);
}

static uint32_t product(int32_t a, int32_t b) { return static_cast<uint32_t>(a * b); }

// One pass: rows[r * 8 + k] = the rounded sum over m of in[r * 8 + m] * s[k * 8 + m].
// The table's columns go side by side in pairs, so that the compiler works
// the eight sums of a row at once; the sums wrap at 32 bits, so the order
// they are added in does not matter.
static void idct_reference_pass(const int16_t* in, const int16_t* s, int32_t* rows) {
    int16_t pairs[4][16];  // pairs[j][2 * k + i] = s[k * 8 + 2 * j + i]
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 8; ++k) {
            pairs[j][2 * k] = s[k * 8 + 2 * j];
            pairs[j][2 * k + 1] = s[k * 8 + 2 * j + 1];
        }
    for (int r = 0; r < 8; ++r) {
        uint32_t sum[8] = {};
        for (int j = 0; j < 4; ++j) {
            const int32_t a = in[r * 8 + 2 * j], b = in[r * 8 + 2 * j + 1];
            for (int k = 0; k < 8; ++k) sum[k] += product(a, pairs[j][2 * k]) + product(b, pairs[j][2 * k + 1]);
        }
        for (int k = 0; k < 8; ++k) rows[r * 8 + k] = round15(sum[k]);
    }
}

void mdec_idct_reference(const int16_t* b, const int16_t* s, int8_t* out) {
    int32_t rows[64];
    idct_reference_pass(b, s, rows);
    int16_t t[64];  // the first pass, transposed and kept to 16 bits
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 8; ++k) t[k * 8 + c] = static_cast<int16_t>(rows[c * 8 + k]);
    idct_reference_pass(t, s, rows);
    for (int i = 0; i < 64; ++i) out[i] = to_sample(rows[i]);
}

// Only the first coefficient: both passes reduce to the first column of the table.
static void idct_dc_only(int16_t dc, const int16_t* s, int8_t* out) {
    for (int r = 0; r < 8; ++r) {
        const int16_t t = static_cast<int16_t>(round15(product(dc, s[r * 8])));
        for (int k = 0; k < 8; ++k) out[r * 8 + k] = to_sample(round15(product(t, s[k * 8])));
    }
}

#if defined(__SSE2__)

// Pass 2 multiplies by columns of the table: pairs of them interleaved, made
// once per table.
alignas(16) static int16_t s_prepared_for[64];
static __m128i s_pass2_lo[4], s_pass2_hi[4];
static bool s_prepared;

void mdec_idct_prepare(const int16_t* scale) {
    if (s_prepared && std::memcmp(s_prepared_for, scale, sizeof s_prepared_for) == 0) return;
    std::memcpy(s_prepared_for, scale, sizeof s_prepared_for);
    alignas(16) int16_t cols[8][8];  // cols[m][k] = scale[k * 8 + m]
    for (int k = 0; k < 8; ++k)
        for (int m = 0; m < 8; ++m) cols[m][k] = scale[k * 8 + m];
    for (int j = 0; j < 4; ++j) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(cols[2 * j]));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(cols[2 * j + 1]));
        s_pass2_lo[j] = _mm_unpacklo_epi16(a, b);
        s_pass2_hi[j] = _mm_unpackhi_epi16(a, b);
    }
    s_prepared = true;
}

static __m128i pair_of(const int16_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_set1_epi32(v);
}

static __m128i round15_v(__m128i sum) { return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(0x4000)), 15); }

void mdec_idct(const MdecBlock& block, const int16_t* s, int8_t* out) {
    if (block.ac == 0) {
        idct_dc_only(block.coef[0], s, out);
        return;
    }
    // Pass 1, a row of T per k: T[k][c] = sum over m of coef[m][c] * s[k][m].
    __m128i lo[4], hi[4];
    int pairs[4], npairs = 0;
    for (int j = 0; j < 4; ++j) {
        if (!((block.rows >> (2 * j)) & 3u)) continue;
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(block.coef + 16 * j));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(block.coef + 16 * j + 8));
        lo[npairs] = _mm_unpacklo_epi16(a, b);
        hi[npairs] = _mm_unpackhi_epi16(a, b);
        pairs[npairs++] = j;
    }
    alignas(16) int16_t t[64];
    for (int k = 0; k < 8; ++k) {
        __m128i acc_lo = _mm_setzero_si128(), acc_hi = _mm_setzero_si128();
        for (int i = 0; i < npairs; ++i) {
            const __m128i w = pair_of(s + k * 8 + 2 * pairs[i]);
            acc_lo = _mm_add_epi32(acc_lo, _mm_madd_epi16(lo[i], w));
            acc_hi = _mm_add_epi32(acc_hi, _mm_madd_epi16(hi[i], w));
        }
        // Keep the low 16 bits of each result.
        acc_lo = _mm_srai_epi32(_mm_slli_epi32(round15_v(acc_lo), 16), 16);
        acc_hi = _mm_srai_epi32(_mm_slli_epi32(round15_v(acc_hi), 16), 16);
        _mm_store_si128(reinterpret_cast<__m128i*>(t + k * 8), _mm_packs_epi32(acc_lo, acc_hi));
    }
    // Pass 2, a row of output per r: Out[r][k] = sum over m of T[r][m] * s[k][m].
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        const __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(t + r * 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(row, zero)) == 0xFFFF) {
            std::memset(out + r * 8, 0, 8);
            continue;
        }
        __m128i acc_lo = zero, acc_hi = zero;
        for (int j = 0; j < 4; ++j) {
            const __m128i w = pair_of(t + r * 8 + 2 * j);
            acc_lo = _mm_add_epi32(acc_lo, _mm_madd_epi16(s_pass2_lo[j], w));
            acc_hi = _mm_add_epi32(acc_hi, _mm_madd_epi16(s_pass2_hi[j], w));
        }
        // Wrap to 9 bits, then the saturating packs clamp to -128..127.
        acc_lo = _mm_srai_epi32(_mm_slli_epi32(round15_v(acc_lo), 23), 23);
        acc_hi = _mm_srai_epi32(_mm_slli_epi32(round15_v(acc_hi), 23), 23);
        const __m128i words = _mm_packs_epi32(acc_lo, acc_hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * 8), _mm_packs_epi16(words, words));
    }
}

#else

void mdec_idct_prepare(const int16_t*) {}

void mdec_idct(const MdecBlock& block, const int16_t* s, int8_t* out) {
    if (block.ac == 0) {
        idct_dc_only(block.coef[0], s, out);
        return;
    }
    int16_t b[64];
    for (int c = 0; c < 8; ++c)
        for (int m = 0; m < 8; ++m) b[c * 8 + m] = block.coef[m * 8 + c];
    mdec_idct_reference(b, s, out);
}

#endif
