// The optimised triangle paths against a plain per-pixel model of the rules:
// edge columns, left/right attributes, per-pixel interpolation, clip and the
// pixel write, over random triangles wider than one span chunk.
#include <algorithm>
#include <cmath>
#include <random>

#include "gpu/sw_raster.h"
#include "tests/gpu/sw_fixture.h"

namespace {

struct RefVertex {
    int x, y;
    float a[5];  // r, g, b (Gouraud) or u, v
};

int64_t ref_col(int xa, int ya, int xb, int yb, int y) {
    const int dx = xb - xa, dy = yb - ya;
    const int64_t r = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
    const int64_t slope = ((static_cast<int64_t>(dx) << 32) + r) / dy;
    return ((static_cast<int64_t>(xa) << 32) + slope * (y - ya) + (int64_t{1} << 32) - 2048) >> 32;
}

uint16_t ref_blend(int mode, uint16_t b, uint16_t f) {
    int out = 0;
    for (int sh = 0; sh < 15; sh += 5) {
        const int B = (b >> sh) & 31, F = (f >> sh) & 31;
        int c = mode == 0 ? (B + F) >> 1 : mode == 1 ? std::min(B + F, 31) : mode == 2 ? std::max(B - F, 0)
                                                                                        : std::min(B + F / 4, 31);
        out |= c << sh;
    }
    return static_cast<uint16_t>(out);
}

// kind 0 Gouraud, 1 textured (15-bit page 0, modulation 16).
void ref_triangle(std::vector<uint16_t>& vram, RefVertex v[3], int kind, int semi, int mode, int check, int set,
                  const int clip[4]) {
    std::stable_sort(v, v + 3, [](const RefVertex& a, const RefVertex& b) { return a.y < b.y; });
    const RefVertex &top = v[0], &mid = v[1], &bot = v[2];
    const std::vector<uint16_t> tex(vram.begin(), vram.begin() + 256 * 1024);
    for (int y = top.y; y < bot.y; y++) {
        if (y < clip[1] || y > clip[3] || y < 0 || y > 511) continue;
        const bool upper = y < mid.y;
        const RefVertex& p = upper ? top : mid;
        const RefVertex& q = upper ? mid : bot;
        const int64_t cl = ref_col(top.x, top.y, bot.x, bot.y, y), cs = ref_col(p.x, p.y, q.x, q.y, y);
        const int xl = static_cast<int>(std::min(cl, cs)), xr = static_cast<int>(std::max(cl, cs));
        float aL[5], aR[5];
        for (int k = 0; k < 5; k++) {
            float dl = ((bot.a[k] - top.a[k]) * static_cast<float>(y - top.y)) / static_cast<float>(bot.y - top.y);
            float ds = ((q.a[k] - p.a[k]) * static_cast<float>(y - p.y)) / static_cast<float>(q.y - p.y);
            if (kind == 0) dl = std::trunc(dl), ds = std::trunc(ds);
            (cl < cs ? aL : aR)[k] = top.a[k] + dl;
            (cl < cs ? aR : aL)[k] = p.a[k] + ds;
        }
        for (int x = xl; x < xr; x++) {
            if (x < clip[0] || x > clip[2] || x < 0 || x > 1023) continue;
            const float w = static_cast<float>(std::max(xr - xl, 1)), k = static_cast<float>(x - xl);
            uint16_t src;
            bool blend = semi;
            if (kind == 0) {
                int c[3];
                for (int i = 0; i < 3; i++)
                    c[i] = std::clamp(static_cast<int>(aL[i]) +
                                          static_cast<int>((static_cast<float>(static_cast<int>(aR[i]) -
                                                                               static_cast<int>(aL[i])) * k) / w),
                                      0, 31);
                src = static_cast<uint16_t>(c[0] | c[1] << 5 | c[2] << 10);
            } else {
                const int u = static_cast<int>(aL[0] + ((aR[0] - aL[0]) * k) / w) & 255;
                const int tv = static_cast<int>(aL[1] + ((aR[1] - aL[1]) * k) / w) & 255;
                const uint16_t t = tex[tv * 1024 + u];
                if (t == 0) continue;
                src = t & 0x7FFF;
                blend = semi && (t & 0x8000);
            }
            uint16_t& d = vram[y * 1024 + x];
            if (check && (d & 0x8000)) continue;
            d = static_cast<uint16_t>((blend ? ref_blend(mode, d, src) : src) | (set ? 0x8000 : 0));
        }
    }
}

}  // namespace

using SwReference = SwRaster;

TEST_F(SwReference, RandomTrianglesMatchThePerPixelModel) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> xs(-200, 1200), ys(200, 560), col(0, 31), tc(0, 255), bit(0, 1), md(0, 3);
    std::vector<uint16_t> model(1024 * 512);
    for (int i = 0; i < 256 * 1024; i++) vram[i] = static_cast<uint16_t>(rng());  // texture rows 0-255
    for (int i = 256 * 1024; i < 512 * 1024; i++) vram[i] = static_cast<uint16_t>(rng() & 0x80FF);
    for (int n = 0; n < 200; n++) {
        const int kind = n & 1, semi = bit(rng), mode = md(rng), check = bit(rng), set = bit(rng);
        const int clip[4] = {xs(rng) & 511, 256 + (ys(rng) & 63), 512 + (xs(rng) & 511), 400 + (ys(rng) & 111)};
        RefVertex v[3];
        for (auto& p : v) {
            p.x = xs(rng), p.y = ys(rng);
            for (float& a : p.a) a = static_cast<float>(kind == 0 ? col(rng) : tc(rng));
        }
        sw_set_draw_area(clip[0], clip[1], clip[2], clip[3]);
        sw_set_semi_transparency(semi, mode);
        sw_set_mask_bits(set, check);
        model = vram;
        RefVertex mv[3] = {v[0], v[1], v[2]};
        ref_triangle(model, mv, kind, semi, mode, check, set, clip);
        if (kind == 0) {
            auto c = [](const RefVertex& p) {
                return static_cast<uint16_t>(static_cast<int>(p.a[0]) | static_cast<int>(p.a[1]) << 5 |
                                             static_cast<int>(p.a[2]) << 10);
            };
            sw_draw_gouraud_triangle(v[0].x, v[0].y, c(v[0]), v[1].x, v[1].y, c(v[1]), v[2].x, v[2].y, c(v[2]));
        } else {
            auto t = [](float a) { return static_cast<int>(a); };
            sw_draw_textured_triangle(v[0].x, v[0].y, t(v[0].a[0]), t(v[0].a[1]), v[1].x, v[1].y, t(v[1].a[0]),
                                      t(v[1].a[1]), v[2].x, v[2].y, t(v[2].a[0]), t(v[2].a[1]), 0, 0, 2 << 7);
        }
        ASSERT_TRUE(model == vram) << "triangle " << n;
    }
}
