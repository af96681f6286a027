#include "tools/mediamaker/mdec_encode.h"

#include <algorithm>

namespace {

constexpr uint16_t k_end_of_block = 0xFE00;

// cos(a * pi / 16) * 2^14 for a = 0..8; integers, so that the disc comes out
// the same on every host.
constexpr int64_t k_cos16[9] = {16384, 16069, 15137, 13623, 11585, 9102, 6270, 3196, 0};

int64_t cos_pi16(int a) {
    a %= 32;
    if (a <= 8) return k_cos16[a];
    if (a <= 16) return -k_cos16[16 - a];
    if (a <= 24) return -k_cos16[a - 16];
    return k_cos16[32 - a];
}

// The scan order of the coefficients: stream position -> (vertical, horizontal) frequency.
struct Freq {
    int v, u;
};
std::vector<Freq> zigzag() {
    std::vector<Freq> order;
    for (int s = 0; s < 15; ++s)
        for (int i = 0; i <= s; ++i) {
            const int a = s & 1 ? i : s - i;  // going down-left on odd diagonals
            const int v = a, u = s - a;
            if (v < 8 && u < 8) order.push_back({v, u});
        }
    return order;
}

int64_t round_div(int64_t num, int64_t den) {
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// One 8 x 8 block of samples (-128..127) into its run-level halfwords.
void encode_block(const int s[64], const uint8_t quant[64], int q, const std::vector<Freq>& order,
                  std::vector<uint16_t>* out) {
    // F(v,u) = c(u) c(v) / 4 * sum s(y,x) cos((2y+1)v pi/16) cos((2x+1)u pi/16),
    // c(0) = 1/sqrt(2): the sum is in units of 2^-28, c(u) c(v) in 2^-14.
    auto coefficient_times = [&](Freq f, int64_t* weight) {
        int64_t sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) sum += s[y * 8 + x] * cos_pi16((2 * y + 1) * f.v) * cos_pi16((2 * x + 1) * f.u);
        const int zeros = (f.u == 0) + (f.v == 0);
        *weight = zeros == 2 ? 8192 : zeros == 1 ? 11585 : 16384;
        return sum;
    };
    constexpr int64_t k_unit = int64_t(1) << 44;  // 2^28 * 4 * 2^14
    int64_t w = 0;
    // The decoder rebuilds the DC as v * Q[0], the others as v * Q[k] * q / 8.
    const int64_t dc_sum = coefficient_times(order[0], &w);
    const int dc = int(std::clamp<int64_t>(round_div(dc_sum * w, k_unit * quant[0]), -512, 511));
    out->push_back(uint16_t((q << 10) | (dc & 0x3FF)));
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int64_t sum = coefficient_times(order[size_t(k)], &w);
        const int64_t v = std::clamp<int64_t>(round_div(sum * w * 8, k_unit * quant[k] * q), -512, 511);
        if (v == 0) {
            ++run;
            continue;
        }
        out->push_back(uint16_t((run << 10) | (int(v) & 0x3FF)));
        run = 0;
    }
    out->push_back(k_end_of_block);
}

}  // namespace

MdecTables mdec_default_tables() {
    MdecTables t{};
    for (int k = 0; k < 64; ++k) {
        t.quant_luma[k] = uint8_t(k == 0 ? 2 : 6 + k);
        t.quant_chroma[k] = uint8_t(k == 0 ? 2 : 10 + 2 * k);
    }
    // Row u, column x: cos((2x+1) u pi/16) * 2^15, the first row times 1/sqrt(2).
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) {
            const int64_t c = cos_pi16((2 * x + 1) * u) * 2;
            t.scale[u * 8 + x] = uint16_t(int16_t(u == 0 ? round_div(c * 11585, 16384) : std::min<int64_t>(c, 32767)));
        }
    return t;
}

std::vector<uint16_t> mdec_encode_picture(const RgbPicture& p, const MdecTables& tables, int block_scale) {
    const std::vector<Freq> order = zigzag();
    const int w = p.width, h = p.height;
    // Luma and full-size chroma, centred on 0.
    std::vector<int> ys(size_t(w * h)), cbs(size_t(w * h)), crs(size_t(w * h));
    for (int i = 0; i < w * h; ++i) {
        const int r = p.rgb[size_t(i) * 3], g = p.rgb[size_t(i) * 3 + 1], b = p.rgb[size_t(i) * 3 + 2];
        ys[size_t(i)] = ((77 * r + 150 * g + 29 * b + 128) >> 8) - 128;
        cbs[size_t(i)] = std::clamp((-43 * r - 85 * g + 128 * b + 128) >> 8, -128, 127);
        crs[size_t(i)] = std::clamp((128 * r - 107 * g - 21 * b + 128) >> 8, -128, 127);
    }
    std::vector<uint16_t> out;
    int block[64];
    for (int mx = 0; mx < w; mx += 16)
        for (int my = 0; my < h; my += 16) {
            // Chroma: one sample per 2 x 2 pixels.
            for (const std::vector<int>* plane : {&crs, &cbs}) {
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const int px = mx + 2 * x, py = my + 2 * y;
                        const int sum = (*plane)[size_t(py * w + px)] + (*plane)[size_t(py * w + px + 1)] +
                                        (*plane)[size_t((py + 1) * w + px)] + (*plane)[size_t((py + 1) * w + px + 1)];
                        block[y * 8 + x] = sum >= 0 ? (sum + 2) >> 2 : -((-sum + 2) >> 2);
                    }
                encode_block(block, tables.quant_chroma, block_scale, order, &out);
            }
            for (int b = 0; b < 4; ++b) {
                const int bx = mx + (b & 1) * 8, by = my + (b >> 1) * 8;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) block[y * 8 + x] = ys[size_t((by + y) * w + bx + x)];
                encode_block(block, tables.quant_luma, block_scale, order, &out);
            }
        }
    if (out.size() & 1) out.pop_back();  // the data's end ends the last block too
    return out;
}
