// Software wide surfaces: configuration, slots, clears and readout.
#include "gpu/sw_raster.h"
#include "tests/gpu/sw_fixture.h"

class SwWide : public SwRaster {
protected:
    void TearDown() override {
        // The wide state is global, so width 0 switches it off before the next test runs.
        sw_wide_configure(0, 0);
        SwRaster::TearDown();
    }
};

TEST_F(SwWide, ConfigureKeepsSurfacesOnlyForTheSameWidth) {
    sw_wide_configure(428, 54);
    sw_wide_set_target(0);
    uint16_t* const surf = g_wide_cur;
    ASSERT_NE(surf, nullptr);
    sw_wide_configure(428, 54);
    // Only the margin changes here: the surface stays at its address and just the offset moves to
    // 60.
    sw_wide_configure(428, 60);
    EXPECT_EQ(g_wide_surf[0], surf);
    EXPECT_EQ(g_wide_off, 60);
    sw_wide_configure(432, 56);
    EXPECT_EQ(g_wide_surf[0], nullptr);
    EXPECT_EQ(g_wide_cur, nullptr);
    sw_wide_configure(0, 54);
    EXPECT_EQ(g_wide_off, 0);
    sw_wide_set_target(0);
    EXPECT_EQ(g_wide_cur, nullptr);
}

TEST_F(SwWide, AFifthBaseGetsNoSurfaceAndDrawsNowhere) {
    sw_wide_configure(428, 54);
    for (int b : {0, 320, 640, 960}) sw_wide_set_target(b);
    // The four bases above use up the slots. The fifth is still recorded as the current base, but
    // with a null surface.
    sw_wide_set_target(64);
    EXPECT_EQ(g_wide_cur, nullptr);
    EXPECT_EQ(g_wide_cur_base, 64);
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_flat_rect(64, 0, 8, 8, 0x1F);  // still reaches VRAM
    EXPECT_EQ(px(64, 0), 0x1F);
}

TEST_F(SwWide, RectSpanningThePictureFillsTheMarginsOthersShift) {
    sw_wide_configure(428, 54);
    sw_wide_set_target(320);
    const uint16_t* s = g_wide_cur;
    EXPECT_EQ(s[0], 0);  // new surfaces are black
    sw_set_draw_area(0, 0, 1023, 511);
    // The rectangle spans x 312 to 647 and so contains the whole picture, 320 to 639. A plain
    // shift would fill only columns 46 to 381; instead all 428 are expected.
    sw_draw_flat_rect(312, 0, 320 + 16, 1, 0x1F);
    for (int c = 0; c < 428; c++) EXPECT_EQ(s[c], 0x1F) << c;
    sw_draw_flat_rect(320, 1, 160, 1, 0x3E0);  // left half: shifted by the margin
    EXPECT_EQ(s[428 + 53], 0);
    EXPECT_EQ(s[428 + 54], 0x3E0);
    EXPECT_EQ(s[428 + 54 + 159], 0x3E0);
    EXPECT_EQ(s[428 + 54 + 160], 0);
}

TEST_F(SwWide, ClearsAndMargins) {
    sw_wide_configure(10, 2);
    sw_wide_clear(0, 1, 1, 0x1F);
    const uint16_t* s = g_wide_surf[0];
    ASSERT_NE(s, nullptr);
    for (int c = 0; c < 10; c++) EXPECT_EQ(s[10 + c], 0x1F);
    EXPECT_EQ(s[0], 0);
    // With 2 as the last argument only the right margin is painted: width 10 and margin 2 give
    // columns 8 and 9, while column 1 on the left stays 0.
    sw_wide_clear_margins(0, 3, 1, 0x3E0, 2);
    EXPECT_EQ(s[30 + 1], 0);
    EXPECT_EQ(s[30 + 7], 0);
    EXPECT_EQ(s[30 + 8], 0x3E0);
    EXPECT_EQ(s[30 + 9], 0x3E0);
    // The width is unchanged, so the surface is kept and s remains valid.
    sw_wide_configure(10, 5);  // 2 * margin >= width: nothing
    sw_wide_clear_margins(0, 4, 1, 0x3E0, 3);
    for (int c = 0; c < 10; c++) EXPECT_EQ(s[40 + c], 0);
}

TEST_F(SwWide, ReadoutRepeatsEdgeRowsAndNeverCreates) {
    sw_wide_configure(4, 1);
    sw_wide_clear(0, 511, 1, 0x7FFF);
    std::vector<uint32_t> out(4 * 20);
    // Rows 500 to 511 exist, so output row 11 is the white row 511 and output rows 12 to 19 repeat
    // it.
    EXPECT_EQ(sw_render_wide_display(out.data(), 16, 0, 500, 20), 80);
    EXPECT_EQ(out[10 * 4], 0xFF000000u);
    for (int k = 11; k < 20; k++) EXPECT_EQ(out[k * 4 + 3], 0xFFFFFFFFu) << k;
    EXPECT_EQ(sw_render_wide_display(out.data(), 16, 320, 0, 1), 0);
    int w = -1, h = -1;
    EXPECT_EQ(sw_wide_dump_full(out.data(), 4 * 512, &w, &h, 320), 0);
    EXPECT_EQ(g_wide_surf[1], nullptr);
    std::vector<uint32_t> all(4 * 512);
    // The buffer size is given in pixels; one too few returns 0 and leaves w and h untouched.
    EXPECT_EQ(sw_wide_dump_full(all.data(), 4 * 512 - 1, &w, &h, 0), 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(sw_wide_dump_full(all.data(), 4 * 512, &w, &h, 0), 4 * 512);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(all[511 * 4], 0xFFFFFFFFu);
}
