/*
 * Checks the renderer's global state: how setters clamp or reduce their arguments, what
 * initialisation resets, and how long the values latched for a triangle last. The tests set a
 * value, then read the globals or the getters, and draw only where a drawing call is what changes
 * the state or shows its effect. The order of calls matters, because one draw can use up what an
 * earlier setter latched.
 */
#include "tests/gpu/sw_fixture.h"

using SwState = SwRaster;

TEST_F(SwState, InitResetsDrawingStateButKeepsScaleAndLatches) {
    // Only the low two bits of the mode count: 7 becomes 3.
    sw_set_semi_transparency(1, 7);
    EXPECT_EQ(g_semi_trans_mode, 3);
    sw_set_mask_bits(1, 1);
    sw_set_texture_window(0xFFFFFFFF);
    EXPECT_EQ(g_tw_off_y, 31);
    // Bytes are reduced to five bits: 255 gives 31, 128 gives 16 and 7 gives 0.
    sw_set_color_modulation(255, 128, 7, 1);
    EXPECT_EQ(g_mod_r, 31);
    EXPECT_EQ(g_mod_g, 16);
    EXPECT_EQ(g_mod_b, 0);
    sw_set_texture_filter(5);
    EXPECT_EQ(sw_texture_filter(), 1);
    sw_set_precise_triangle(1, 1, 2, 3, 4, 5, 6);
    sw_renderer_set_scale(2);
    sw_renderer_init(vram.data());
    EXPECT_EQ(g_semi_trans_enabled, 0);
    EXPECT_EQ(g_mask_set_bit + g_mask_check_bit, 0);
    EXPECT_EQ(g_tw_mask_x + g_tw_mask_y + g_tw_off_x + g_tw_off_y, 0);
    EXPECT_EQ(g_mod_r, 16);
    EXPECT_EQ(g_mod_b, 16);
    EXPECT_EQ(g_raw_texture, 0);
    EXPECT_EQ(g_texture_filter, 0);
    int a, b, c, d;
    sw_get_draw_area(&a, &b, &c, &d);
    EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({0, 0, 1023, 511}));
    EXPECT_EQ(sw_renderer_scale(), 2);
    EXPECT_EQ(g_precise_valid, 1);
}

TEST_F(SwState, ScaleIsClampedAndTheCopyStartsBlack) {
    px(3, 3) = 0x7FFF;
    const struct {
        int requested, scale;
        bool copy;
    } cases[] = {{0, 1, false}, {-3, 1, false}, {7, 4, true}, {2, 2, true}, {3, 3, true}, {1, 1, false}};
    // The cases run in sequence, so they also cover changing from one copy size to another and
    // dropping the copy at scale 1.
    for (const auto& c : cases) {
        sw_renderer_set_scale(c.requested);
        EXPECT_EQ(sw_renderer_scale(), c.scale) << c.requested;
        EXPECT_EQ(g_hr != nullptr, c.copy) << c.requested;
        EXPECT_EQ(g_hr_w, 1024 * c.scale);
        EXPECT_EQ(g_hr_h, 512 * c.scale);
        if (g_hr) {
            // VRAM holds 0x7FFF at this point, so a 0 shows that the new copy is not filled from
            // it.
            EXPECT_EQ(hr(3 * c.scale, 3 * c.scale), 0);
        }
    }
    EXPECT_EQ(px(3, 3), 0x7FFF);
}

TEST_F(SwState, DrawAreaIsClampedAndAnInvertedAreaDrawsNothing) {
    // Each edge is clamped on its own, which leaves top 511 above bottom 0; the two are not
    // swapped.
    sw_set_draw_area(-5, 600, 2000, -1);
    int a, b, c, d;
    sw_get_draw_area(&a, &b, &c, &d);
    EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({0, 511, 1023, 0}));
    sw_draw_flat_triangle(0, 0, 100, 0, 0, 100, 0x1F);
    sw_set_draw_area(50, 0, 40, 511);
    sw_draw_flat_triangle(0, 0, 100, 0, 0, 100, 0x1F);
    EXPECT_TRUE(covered(128, 128).empty());
}

TEST_F(SwState, PerspectiveLatchNeedsThreePositiveWeights) {
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(g_perspective_valid, 0);
    // The weights are stored even when they are refused; only the valid flag and the count tell
    // the difference.
    EXPECT_EQ(g_perspective_q[2], 0.5f);
    EXPECT_EQ(sw_perspective_triangle_count(), 0u);
    sw_set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(g_perspective_valid, 0);
    sw_set_perspective_triangle(1, 1.0f, 0.25f, 0.5f);
    EXPECT_EQ(g_perspective_valid, 1);
    EXPECT_EQ(sw_perspective_triangle_count(), 1u);
}

TEST_F(SwState, LatchesSurviveRectanglesAndAreClearedByAnyTriangle) {
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1, 1, 1);
    sw_draw_flat_rect(0, 0, 4, 4, 1);
    sw_draw_line(0, 0, 4, 4, 1);
    EXPECT_EQ(g_precise_valid, 1);
    EXPECT_EQ(g_perspective_valid, 1);
    sw_draw_gouraud_triangle(0, 0, 1, 0, 0, 1, 0, 0, 1);  // no area, still clears
    EXPECT_EQ(g_precise_valid, 0);
    EXPECT_EQ(g_perspective_valid, 0);
    // Both latches are set again because the triangle above has already used them up.
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1, 1, 1);
    // The points 0,0, 3,1 and 6,2 lie on one line, since 3 * 2 equals 6 * 1. The latches must
    // still be cleared, or they would apply to the next triangle.
    sw_draw_textured_triangle(0, 0, 0, 0, 3, 1, 0, 0, 6, 2, 0, 0, 0, 0, 0);  // rejected by the area test
    EXPECT_EQ(g_precise_valid, 0);
    EXPECT_EQ(g_perspective_valid, 0);
}
