// The optimised triangle paths against a plain per-pixel model of the rules:
// edge columns, left/right attributes, per-pixel interpolation, clip, texel
// fetch, modulation and the pixel write, over random triangles wider than one
// span chunk, for every kind and colour depth.
#include <algorithm>
#include <cmath>
#include <random>

#include "tests/gpu/sw_fixture.h"

namespace {

// The last name is the number of kinds, which the test uses to cycle through them.
enum Kind { k_gouraud, k_tex15, k_tex4, k_tex8, k_shaded_tex4, k_kinds };

struct RefVertex {
    int x, y;
    float a[5];  // u, v, then r, g, b (0-31)
};

// The clip holds left, top, right and bottom, with all four edges inclusive. Modulation is on a
// scale of 0 to 31, where 16 leaves a texel unchanged.
struct RefState {
    Kind kind;
    int semi, mode, check, set, raw;
    int mod[3];  // modulation of the plain textured kinds
    int clip[4];
};

// The colour table lies in the first 256 rows, which the test's clip never lets a triangle
// overwrite.
constexpr int k_clut_x = 16, k_clut_y = 250;

// Column of an edge at row y in 32.32 fixed point, rounded up to a whole column. The slope is
// rounded away from zero, an error of less than one unit per row; taking off 2048 units absorbs
// it, so an edge exactly on a column stays there. For an edge from 0,0 to 2,4, row 1 is at 0.5 and
// gives 1, and row 2 gives 1 as well. It needs yb greater than ya.
int64_t ref_col(int xa, int ya, int xb, int yb, int y) {
    const int dx = xb - xa, dy = yb - ya;
    const int64_t r = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
    const int64_t slope = ((static_cast<int64_t>(dx) << 32) + r) / dy;
    return ((static_cast<int64_t>(xa) << 32) + slope * (y - ya) + (int64_t{1} << 32) - 2048) >> 32;
}

// The loop ends below bit 15, so a blended pixel comes out with that bit clear. Mode 3 floors the
// quarter: a front level of 15 adds 3.
uint16_t ref_blend(int mode, uint16_t b, uint16_t f) {
    int out = 0;
    for (int sh = 0; sh < 15; sh += 5) {
        const int B = (b >> sh) & 31, F = (f >> sh) & 31;
        const int c = mode == 0   ? (B + F) >> 1
                      : mode == 1 ? std::min(B + F, 31)
                      : mode == 2 ? std::max(B - F, 0)
                                  : std::min(B + F / 4, 31);
        out |= c << sh;
    }
    return static_cast<uint16_t>(out);
}

// Reads from page 0 without a texture window. In 4-bit mode u 5 is the second nibble of word 1; in
// 8-bit mode it is the high byte of word 2.
uint16_t ref_texel(const std::vector<uint16_t>& tex, Kind kind, int u, int v) {
    if (kind == k_tex15) return tex[v * 1024 + u];
    const int per_word = kind == k_tex8 ? 2 : 4, bits = 16 / per_word;
    const int index = (tex[v * 1024 + u / per_word] >> (u % per_word * bits)) & ((1 << bits) - 1);
    return tex[k_clut_y * 1024 + k_clut_x + index];
}

void ref_triangle(std::vector<uint16_t>& vram, RefVertex v[3], const RefState& st) {
    // Sorts the caller's array in place, which is why the test passes a copy. The stable sort
    // keeps vertices on the same row in their given order, and that order decides which edge each
    // one belongs to.
    std::stable_sort(v, v + 3, [](const RefVertex& a, const RefVertex& b) { return a.y < b.y; });
    const RefVertex &top = v[0], &mid = v[1], &bot = v[2];
    const std::vector<uint16_t> tex(vram.begin(), vram.begin() + 256 * 1024);
    // The bottom row is not drawn. A triangle with all vertices on one row never enters the loop,
    // so the division by the height below has a divisor of at least 1.
    for (int y = top.y; y < bot.y; y++) {
        if (y < st.clip[1] || y > st.clip[3] || y < 0 || y > 511) continue;
        // With a flat top, mid.y equals top.y and this is never true, so the short edge runs from
        // mid to bot and never has zero height.
        const bool upper = y < mid.y;
        const RefVertex& p = upper ? top : mid;
        const RefVertex& q = upper ? mid : bot;
        // The long edge from top to bottom is compared with the short one on each row, so the
        // model does not depend on the winding.
        const int64_t cl = ref_col(top.x, top.y, bot.x, bot.y, y), cs = ref_col(p.x, p.y, q.x, q.y, y);
        const int xl = static_cast<int>(std::min(cl, cs)), xr = static_cast<int>(std::max(cl, cs));
        float aL[5], aR[5];
        for (int k = 0; k < 5; k++) {
            // The product is formed before the division. Float results depend on that order, and
            // the final comparison allows no difference.
            float dl = ((bot.a[k] - top.a[k]) * static_cast<float>(y - top.y)) / static_cast<float>(bot.y - top.y);
            float ds = ((q.a[k] - p.a[k]) * static_cast<float>(y - p.y)) / static_cast<float>(q.y - p.y);
            // Gouraud colours move along an edge in whole levels, cut towards zero; the textured
            // kinds keep the fraction.
            if (st.kind == k_gouraud) dl = std::trunc(dl), ds = std::trunc(ds);
            (cl < cs ? aL : aR)[k] = top.a[k] + dl;
            (cl < cs ? aR : aL)[k] = p.a[k] + ds;
        }
        // The right column is exclusive, so a row where both edges meet draws nothing.
        for (int x = xl; x < xr; x++) {
            if (x < st.clip[0] || x > st.clip[2] || x < 0 || x > 1023) continue;
            const float w = static_cast<float>(std::max(xr - xl, 1)), k = static_cast<float>(x - xl);
            uint16_t src;
            bool blend = st.semi;
            if (st.kind == k_gouraud) {
                int c[3];
                for (int i = 0; i < 3; i++) {
                    const int left = static_cast<int>(aL[2 + i]), right = static_cast<int>(aR[2 + i]);
                    // From level 0 to 31 over three pixels, the second pixel gets 31/3, cut to 10.
                    c[i] = std::clamp(left + static_cast<int>((static_cast<float>(right - left) * k) / w), 0, 31);
                }
                src = static_cast<uint16_t>(c[0] | c[1] << 5 | c[2] << 10);
            } else {
                const int u = static_cast<int>(aL[0] + ((aR[0] - aL[0]) * k) / w) & 255;
                const int tv = static_cast<int>(aL[1] + ((aR[1] - aL[1]) * k) / w) & 255;
                const uint16_t t = ref_texel(tex, st.kind, u, tv);
                // Only a texel of exactly 0 is transparent. 0x8000 passes this test and is drawn
                // as black, blended if blending is on.
                if (t == 0) continue;
                int m[3];
                for (int i = 0; i < 3; i++)
                    m[i] = st.kind == k_shaded_tex4
                               ? std::clamp(static_cast<int>(aL[2 + i] + ((aR[2 + i] - aL[2 + i]) * k) / w), 0, 31)
                               : st.mod[i];
                // Bit 15 of the texel only selects blending and is not stored. A level of 10
                // modulated by 31 gives 310 >> 4, which is 19.
                src = t & 0x7FFF;
                if (!st.raw)
                    src = static_cast<uint16_t>(std::min(((t & 31) * m[0]) >> 4, 31) |
                                                std::min((((t >> 5) & 31) * m[1]) >> 4, 31) << 5 |
                                                std::min((((t >> 10) & 31) * m[2]) >> 4, 31) << 10);
                blend = st.semi && (t & 0x8000);
            }
            uint16_t& d = vram[y * 1024 + x];
            // The destination is tested before blending, so a protected pixel neither changes nor
            // gets a new mask bit.
            if (st.check && (d & 0x8000)) continue;
            d = static_cast<uint16_t>((blend ? ref_blend(st.mode, d, src) : src) | (st.set ? 0x8000 : 0));
        }
    }
}

// Widens each 5-bit level to a byte with red lowest; level 31 becomes 0xF8, and dropping the three
// low bits gives it back.
uint32_t colour24(const RefVertex& p) {
    const auto c = [&](int k) { return static_cast<uint32_t>(p.a[k]); };
    return c(2) << 3 | c(3) << 11 | c(4) << 19;
}

// Hands the same triangle to the renderer with its vertices unsorted, so the renderer's own
// ordering is tested too.
void draw(const RefVertex* v, const RefState& st) {
    auto i = [](float f) { return static_cast<int>(f); };
    if (st.kind == k_gouraud) {
        auto c = [&](const RefVertex& p) {
            return static_cast<uint16_t>(i(p.a[2]) | i(p.a[3]) << 5 | i(p.a[4]) << 10);
        };
        sw_draw_gouraud_triangle(v[0].x, v[0].y, c(v[0]), v[1].x, v[1].y, c(v[1]), v[2].x, v[2].y, c(v[2]));
        return;
    }
    const uint16_t depth = st.kind == k_tex15 ? 2 : st.kind == k_tex8 ? 1 : 0;
    const uint16_t page = static_cast<uint16_t>(depth << 7);
    if (st.kind == k_shaded_tex4) {
        sw_draw_shaded_textured_triangle(v[0].x, v[0].y, i(v[0].a[0]), i(v[0].a[1]), colour24(v[0]), v[1].x, v[1].y,
                                         i(v[1].a[0]), i(v[1].a[1]), colour24(v[1]), v[2].x, v[2].y, i(v[2].a[0]),
                                         i(v[2].a[1]), colour24(v[2]), k_clut_x, k_clut_y, page, st.raw);
        return;
    }
    // The setter takes bytes, so the 5-bit levels are shifted up by three.
    sw_set_color_modulation(st.mod[0] << 3, st.mod[1] << 3, st.mod[2] << 3, st.raw);
    sw_draw_textured_triangle(v[0].x, v[0].y, i(v[0].a[0]), i(v[0].a[1]), v[1].x, v[1].y, i(v[1].a[0]),
                              i(v[1].a[1]), v[2].x, v[2].y, i(v[2].a[0]), i(v[2].a[1]), k_clut_x, k_clut_y, page);
}

}  // namespace

using SwReference = SwRaster;

TEST_F(SwReference, RandomTrianglesMatchThePerPixelModel) {
    // The fixed seed makes a failing triangle repeat from run to run. Coordinates reach past VRAM
    // on the left, right and bottom to exercise clipping.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> xs(-200, 1200), ys(200, 560), col(0, 31), tc(0, 255), bit(0, 1), md(0, 3);
    for (int i = 0; i < 256 * 1024; i++) vram[i] = static_cast<uint16_t>(rng());  // textures and colour table
    // Bit 15 stays random, so the mask check meets both protected and open pixels.
    for (int i = 256 * 1024; i < 512 * 1024; i++) vram[i] = static_cast<uint16_t>(rng() & 0x80FF);
    for (int n = 0; n < 400; n++) {
        RefState st{};
        st.kind = static_cast<Kind>(n % k_kinds);
        // Raw mode comes every seventh triangle and the kinds every fifth, so over 35 triangles
        // each kind is drawn raw once.
        st.semi = bit(rng), st.mode = md(rng), st.check = bit(rng), st.set = bit(rng), st.raw = (n % 7) == 0;
        for (int& m : st.mod) m = col(rng);
        // Left is 0 to 511, top 256 to 319, right 512 to 1023 and bottom 400 to 511. The area is
        // therefore never inverted and stays below the textures and the colour table.
        st.clip[0] = xs(rng) & 511, st.clip[1] = 256 + (ys(rng) & 63);
        st.clip[2] = 512 + (xs(rng) & 511), st.clip[3] = 400 + (ys(rng) & 111);
        RefVertex v[3];
        for (auto& p : v) {
            p.x = xs(rng), p.y = ys(rng);
            p.a[0] = static_cast<float>(tc(rng)), p.a[1] = static_cast<float>(tc(rng));
            for (int k = 2; k < 5; k++) p.a[k] = static_cast<float>(col(rng));
        }
        sw_set_draw_area(st.clip[0], st.clip[1], st.clip[2], st.clip[3]);
        sw_set_semi_transparency(st.semi, st.mode);
        sw_set_mask_bits(st.set, st.check);
        // Copied before drawing, so both sides start from the same pixels, including what earlier
        // triangles left behind.
        std::vector<uint16_t> model = vram;
        RefVertex mv[3] = {v[0], v[1], v[2]};
        const int64_t area = static_cast<int64_t>(v[1].x - v[0].x) * (v[2].y - v[0].y) -
                             static_cast<int64_t>(v[2].x - v[0].x) * (v[1].y - v[0].y);
        // A textured triangle without area is expected to leave VRAM as it was.
        if (st.kind == k_gouraud || area != 0) ref_triangle(model, mv, st);
        draw(v, st);
        // Comparing the whole of VRAM also catches writes outside the triangle.
        ASSERT_TRUE(model == vram) << "triangle " << n << " kind " << st.kind;
    }
}
