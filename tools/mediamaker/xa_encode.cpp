/*
 * Codes a sector of mono 16-bit samples as 4-bit ADPCM by exhaustive search. The 18 groups hold
 * eight units each, taken in time order, and for each unit all 52 pairs of filter and shift are
 * tried and the one with the least squared error is kept. The winner's last two decoded samples go
 * into the caller's history, so the next unit and the next call predict from what a decoder will
 * hold, not from the input.
 */
#include "tools/mediamaker/xa_encode.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int k_groups = 18;
constexpr int k_unit_samples = 28;
constexpr int32_t k_f0[4] = {0, 60, 115, 98};
constexpr int32_t k_f1[4] = {0, 0, -52, -55};

// An error of -1 marks a code not yet tried, so the first candidate always replaces it.
struct UnitCode {
    int filter = 0, shift = 0;
    int64_t error = -1;
    uint8_t nibbles[k_unit_samples] = {};
    int32_t hist[2] = {};
};

// Codes 28 samples with one filter and shift, decoding as it goes exactly as
// the drive will.
UnitCode code_unit(const int16_t* x, const int32_t hist[2], int filter, int shift) {
    UnitCode c;
    c.filter = filter;
    c.shift = shift;
    c.error = 0;
    int32_t s1 = hist[0], s2 = hist[1];
    for (int i = 0; i < k_unit_samples; ++i) {
        const int32_t predicted = (s1 * k_f0[filter] + s2 * k_f1[filter] + 32) >> 6;
        const int32_t want = x[i] - predicted;
        const int32_t step = 1 << shift;
        // Rounds to the nearest step, halves away from zero; the negative side is negated first
        // because a plain right shift would round it downwards. With shift 2, a want of -6 gives
        // -((6 + 2) >> 2) = -2.
        int32_t n = want >= 0 ? (want + step / 2) >> shift : -((-want + step / 2) >> shift);
        n = std::clamp(n, -8, 7);
        const int32_t sample = std::clamp(n * step + predicted, -32768, 32767);
        c.nibbles[i] = uint8_t(n & 15);
        const int64_t e = int64_t(sample) - x[i];
        c.error += e * e;
        s2 = s1;
        s1 = sample;
    }
    c.hist[0] = s1;
    c.hist[1] = s2;
    return c;
}

}  // namespace

std::vector<uint8_t> xa_encode_mono_sector(const int16_t* samples, int32_t history[2]) {
    std::vector<uint8_t> out(k_xa_payload_bytes, 0);
    for (int g = 0; g < k_groups; ++g) {
        uint8_t* group = out.data() + g * 128;
        for (int u = 0; u < 8; ++u) {
            const int16_t* x = samples + (g * 8 + u) * k_unit_samples;
            UnitCode best;
            for (int f = 0; f < 4; ++f)
                for (int s = 0; s <= 12; ++s) {
                    const UnitCode c = code_unit(x, history, f, s);
                    if (best.error < 0 || c.error < best.error) best = c;
                }
            // The header holds 12 minus the shift used here: filter 2 with shift 5 is stored as
            // 0x27.
            group[4 + u] = uint8_t((best.filter << 4) | (12 - best.shift));
            for (int i = 0; i < k_unit_samples; ++i) {
                // Units are interleaved, two to a byte, even units in the low nibble. Sample 3 of
                // unit 5 goes to the high nibble of byte 16 + 12 + 2 = 30.
                uint8_t& b = group[16 + i * 4 + u / 2];
                b = uint8_t(u & 1 ? (b & 0x0F) | (best.nibbles[i] << 4) : (b & 0xF0) | best.nibbles[i]);
            }
            history[0] = best.hist[0];
            history[1] = best.hist[1];
        }
        // The parameter bytes are stored twice over, as the format has them.
        std::memcpy(group, group + 4, 4);
        // Units 0 to 3 have their parameters at bytes 4 to 7, copied to 0 to 3; units 4 to 7 at 8
        // to 11, copied here to 12 to 15.
        std::memcpy(group + 12, group + 8, 4);
    }
    return out;
}
