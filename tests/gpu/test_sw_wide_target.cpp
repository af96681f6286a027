// Triangles reach the current wide surface shifted by the left margin, scaled,
// and limited only by the draw area's rows.
#include "gpu/sw_raster.h"
#include "tests/gpu/sw_fixture.h"

class SwWideTarget : public SwRaster, public ::testing::WithParamInterface<int> {
protected:
    std::vector<uint16_t> surface;

    void attach(int s, int wide_w, int margin, int base) {
        sw_renderer_set_scale(s);
        surface.assign(static_cast<size_t>(s) * wide_w * 512 * s, 0);
        g_wide_w = wide_w;
        g_wide_off = margin;
        g_wide_cur_base = base;
        g_wide_cur = surface.data();
    }
    uint16_t at(int x, int y) const { return surface[static_cast<size_t>(y) * g_scale * g_wide_w + x]; }
    void TearDown() override {
        g_wide_cur = nullptr;
        g_wide_w = g_wide_off = g_wide_cur_base = 0;
        SwRaster::TearDown();
    }
};

TEST_P(SwWideTarget, TriangleLandsAtTheMarginShiftedPosition) {
    const int s = GetParam();
    attach(s, 400, 40, 320);  // displayed picture at VRAM x 320 starts at surface column 40
    sw_set_draw_area(320, 0, 639, 239);
    // Reaches 30 pixels left of the picture: clipped in VRAM, kept in the margin.
    sw_draw_flat_triangle(290, 10, 350, 10, 290, 70, 0x1F);
    EXPECT_EQ(px(320, 10), 0x1F);
    EXPECT_EQ(px(319, 10), 0);
    EXPECT_EQ(at(s * (290 - 320 + 40), s * 10), 0x1F);
    EXPECT_EQ(at(s * (290 - 320 + 40) - 1, s * 10), 0);
    EXPECT_EQ(at(s * (349 - 320 + 40) + s - 1, s * 10), 0x1F);
    EXPECT_EQ(at(s * (350 - 320 + 40), s * 10), 0);
    // Rows outside the draw area stay empty in the surface too.
    sw_draw_flat_triangle(330, 230, 360, 230, 330, 260, 0x3E0);
    EXPECT_EQ(at(s * 50, s * 239), 0x3E0);
    EXPECT_EQ(at(s * 50, s * 240), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, SwWideTarget, ::testing::Values(1, 2));

TEST(SwStretch, EdgesMoveAwayFromTheCentreRoundingHalvesOutward) {
    const SwStretch st{true, 400.0f / 320.0f, 160.0f};
    EXPECT_EQ(sw_stretch_x(st, 0), -40);
    EXPECT_EQ(sw_stretch_x(st, 320), 360);
    EXPECT_EQ(sw_stretch_x(st, 160), 160);
    EXPECT_EQ(sw_stretch_x(st, 162), 163);  // 162.5 -> 163
    EXPECT_EQ(sw_stretch_x(st, -2), -43);   // -42.5 -> -43
}
