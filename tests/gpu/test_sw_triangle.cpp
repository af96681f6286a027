#include <algorithm>
#include <random>
#include <set>

#include "gpu/gpu_vram_dirty.h"
#include "gpu/sw_raster.h"
#include "tests/gpu/sw_fixture.h"

using SwTriangle = SwRaster;
using Pixels = std::vector<std::pair<int, int>>;

TEST_F(SwTriangle, CoverageExamples) {
    const struct {
        int x[3], y[3];
        size_t count;
        Pixels exact;  // checked when not empty
    } cases[] = {
        {{0, 10, 0}, {0, 0, 10}, 55, {}},
        {{0, 1, 2}, {0, 1, 0}, 2, {{0, 0}, {1, 0}}},
        {{0, 0, 2}, {0, 2, 2}, 1, {{0, 1}}},
        {{0, 3, 6}, {0, 1, 2}, 0, {}},
        {{0, 5, 9}, {4, 4, 4}, 0, {}},
    };
    for (const auto& c : cases) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_flat_triangle(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], 1);
        const Pixels got = covered();
        EXPECT_EQ(got.size(), c.count) << c.x[1] << "," << c.y[1];
        if (!c.exact.empty()) {
            EXPECT_EQ(got, c.exact);
        }
    }
    // The 55-pixel triangle: row r covers columns 0 .. 9 - r.
    std::fill(vram.begin(), vram.end(), 0);
    sw_draw_flat_triangle(0, 0, 10, 0, 0, 10, 1);
    for (int r = 0; r < 10; r++) {
        EXPECT_EQ(px(9 - r, r), 1);
        EXPECT_EQ(px(10 - r, r), 0);
    }
}

TEST_F(SwTriangle, VertexOrderDoesNotMatter) {
    const int x[3] = {3, 40, 17}, y[3] = {5, 22, 50};
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const uint16_t c[3] = {rgb15(31, 0, 0), rgb15(0, 31, 0), rgb15(0, 0, 31)};
    std::vector<uint16_t> first;
    for (const auto& p : perms) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_gouraud_triangle(x[p[0]], y[p[0]], c[p[0]], x[p[1]], y[p[1]], c[p[1]], x[p[2]], y[p[2]], c[p[2]]);
        if (first.empty()) first = vram;
        EXPECT_TRUE(vram == first);
    }
}

TEST_F(SwTriangle, DrawAreaClipsInclusively) {
    sw_set_draw_area(0, 2, 20, 30);
    sw_draw_flat_triangle(0, 0, 60, 0, 0, 60, 1);
    EXPECT_EQ(px(20, 2), 1);
    EXPECT_EQ(px(21, 2), 0);
    EXPECT_EQ(px(0, 1), 0);
    EXPECT_EQ(px(0, 30), 1);
    EXPECT_EQ(px(0, 31), 0);
}

TEST_F(SwTriangle, OffTargetVerticesAreClippedPixelByPixel) {
    sw_draw_flat_triangle(-2000, -900, 3000, -900, 500, 2000, 7);
    EXPECT_EQ(px(0, 0), 7);
    EXPECT_EQ(px(1023, 0), 7);
    EXPECT_EQ(px(512, 511), 7);
}

// Two triangles sharing the diagonal of a convex quad cover every pixel of the
// quad once: additive blending shows any double write, row gaps show holes.
TEST_F(SwTriangle, SharedEdgesCoverEachPixelOnce) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> coord(0, 120);
    auto cross = [](int ax, int ay, int bx, int by, int cx, int cy) {
        return static_cast<long>(bx - ax) * (cy - ay) - static_cast<long>(by - ay) * (cx - ax);
    };
    sw_set_semi_transparency(1, 1);
    int quads = 0;
    while (quads < 300) {
        int x[4], y[4];
        for (int i = 0; i < 4; i++) x[i] = coord(rng), y[i] = coord(rng);
        // Convex in this order: all turns the same way and non-degenerate.
        long turn[4];
        for (int i = 0; i < 4; i++)
            turn[i] = cross(x[i], y[i], x[(i + 1) % 4], y[(i + 1) % 4], x[(i + 2) % 4], y[(i + 2) % 4]);
        const bool pos = std::all_of(turn, turn + 4, [](long t) { return t > 0; });
        const bool neg = std::all_of(turn, turn + 4, [](long t) { return t < 0; });
        if (!pos && !neg) continue;
        quads++;
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], 1);
        sw_draw_flat_triangle(x[0], y[0], x[2], y[2], x[3], y[3], 1);
        for (int r = 0; r < 128; r++) {
            int first = -1, last = -1, count = 0;
            for (int c = 0; c < 128; c++) {
                const uint16_t v = px(c, r);
                ASSERT_LE(v, 1) << "double write at " << c << "," << r << " quad " << quads;
                if (v) {
                    if (first < 0) first = c;
                    last = c;
                    count++;
                }
            }
            if (count) {
                ASSERT_EQ(count, last - first + 1) << "hole in row " << r << " quad " << quads;
            }
        }
    }
}

TEST_F(SwTriangle, GouraudExtremesStayPut) {
    sw_draw_gouraud_triangle(0, 0, rgb15(31, 0, 31), 50, 3, rgb15(31, 0, 31), 7, 40, rgb15(31, 0, 31));
    for (auto [x, y] : covered()) ASSERT_EQ(px(x, y), rgb15(31, 0, 31));
    EXPECT_FALSE(covered().empty());
}

TEST_F(SwTriangle, GouraudRampAlongARowIsExact) {
    // Red 0 at the left edge to 31 one pixel past the right: pixel k of a
    // 31-wide row gets exactly k (no truncation just below a whole value).
    sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), 31, 0, rgb15(31, 0, 0), 0, 31, rgb15(0, 0, 0));
    for (int k = 0; k < 31; k++) EXPECT_EQ(px(k, 0) & 31, k) << k;
    EXPECT_EQ(px(0, 0), 0);  // black counts as written but stays 0
}

TEST_F(SwTriangle, VramRowsAreMarkedDirtyWhenTracking) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_draw_flat_triangle(0, 10, 10, 10, 0, 14, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    sw_renderer_set_scale(2);
    gpu_vram_dirty_clear();
    sw_draw_flat_triangle(0, 10, 10, 10, 0, 14, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);  // the copy never marks rows
    gpu_vram_dirty_set_tracking(0);
}

// Two triangles covering the rectangle [x, x + w) x [y, y + h).
static void flat_box(int x, int y, int w, int h, uint16_t c) {
    sw_draw_flat_triangle(x, y, x + w, y, x, y + h, c);
    sw_draw_flat_triangle(x + w, y, x + w, y + h, x, y + h, c);
}

// The copy at scale s of shapes made of rectangles equals VRAM with each pixel
// expanded to an s x s block.
class SwHires : public SwRaster, public ::testing::WithParamInterface<int> {};

TEST_P(SwHires, CopyMatchesBlockExpandedVram) {
    const int s = GetParam();
    sw_renderer_set_scale(s);
    sw_set_draw_area(4, 4, 1000, 500);
    flat_box(0, 0, 300, 200, rgb15(1, 2, 3));
    const uint16_t grey = rgb15(9, 9, 9);
    sw_draw_gouraud_triangle(500, 100, grey, 700, 100, grey, 500, 300, grey);
    sw_draw_gouraud_triangle(700, 100, grey, 700, 300, grey, 500, 300, grey);
    sw_set_semi_transparency(1, 0);
    flat_box(100, 50, 300, 350, rgb15(31, 31, 31));
    sw_set_semi_transparency(0, 0);
    // Textured 1:1 square of two triangles over a 15-bit texture at page 8. Its
    // texels line up with whole blocks only where the float interpolation is
    // exact, which scale 2 (halves) guarantees.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) px(512 + x, y) = static_cast<uint16_t>(1 + x + 64 * y);
    if (s == 2) {
        const uint16_t page = 8 | (2 << 7);
        sw_draw_textured_triangle(800, 300, 0, 0, 864, 300, 64, 0, 800, 364, 0, 64, 0, 0, page);
        sw_draw_textured_triangle(864, 300, 64, 0, 864, 364, 64, 64, 800, 364, 0, 64, 0, 0, page);
        EXPECT_EQ(px(810, 310), 1 + 10 + 64 * 10);
    }
    size_t mismatches = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++) {
            if (y < 64 && x >= 512 && x < 576) continue;  // the texture, written to VRAM only
            for (int j = 0; j < s; j++)
                for (int l = 0; l < s; l++) mismatches += hr(x * s + l, y * s + j) != px(x, y);
        }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(px(4, 4), rgb15(1, 2, 3));
    EXPECT_EQ(px(3, 4), 0);
    EXPECT_EQ(px(150, 60), rgb15(16, 16, 17));
}

INSTANTIATE_TEST_SUITE_P(Scales, SwHires, ::testing::Values(2, 3));

TEST_F(SwTriangle, PreciseLatchPlacesTheScaledCopyOnly) {
    sw_renderer_set_scale(2);
    // 16.16 positions half a pixel right of the integer ones.
    sw_set_precise_triangle(1, 0x8000, 0, (10 << 16) + 0x8000, 0, 0x8000, 10 << 16);
    sw_draw_flat_triangle(0, 0, 10, 0, 0, 10, 1);
    EXPECT_EQ(px(0, 0), 1);   // VRAM uses the integer vertices
    EXPECT_EQ(hr(0, 0), 0);   // the copy starts at 2 * 0.5 = 1
    EXPECT_EQ(hr(1, 0), 1);
    EXPECT_EQ(g_precise_valid, 0);
    const struct {
        int32_t p16;
        int s, want;
    } rounding[] = {{0x8000, 1, 1}, {-0x8000, 1, -1}, {0x7FFF, 1, 0}, {-0x18000, 3, -5}, {0x5555, 3, 1}};
    for (const auto& r : rounding) EXPECT_EQ(sw_precise_scaled(r.p16, r.s), r.want) << r.p16;
}
