#include "tests/gpu/sw_fixture.h"

using SwPixel = SwRaster;

// A one-pixel triangle at (x, 0): covers exactly (x, 0).
static void dot(int x, uint16_t color) { sw_draw_flat_triangle(x, 0, x + 1, 0, x, 1, color); }

TEST_F(SwPixel, BlendingTablePerChannel) {
    const uint16_t back = rgb15(20, 10, 31);
    const uint16_t front = rgb15(15, 3, 9);
    const struct {
        int mode;
        uint16_t want;
    } cases[] = {
        {0, rgb15((20 + 15) >> 1, (10 + 3) >> 1, (31 + 9) >> 1)},
        {1, rgb15(31, 13, 31)},
        {2, rgb15(5, 7, 22)},
        {3, rgb15(23, 10, 31)},  // quarter of the source, floored
    };
    for (const auto& c : cases) {
        px(c.mode, 0) = back | 0x8000;  // destination mask bit does not take part
        sw_set_semi_transparency(1, c.mode);
        dot(c.mode, front);
        EXPECT_EQ(px(c.mode, 0), c.want) << "mode " << c.mode;
    }
    sw_set_semi_transparency(1, 2);
    px(10, 0) = rgb15(3, 3, 3);
    dot(10, rgb15(9, 1, 3));
    EXPECT_EQ(px(10, 0), rgb15(0, 2, 0));  // a brighter source gives 0
}

TEST_F(SwPixel, MaskCheckKeepsProtectedPixelsAndMaskSetMarksWrites) {
    px(0, 0) = 0x8001;
    px(1, 0) = 0x0001;
    sw_set_mask_bits(1, 1);
    sw_draw_flat_triangle(0, 0, 2, 0, 0, 2, rgb15(0, 31, 0));
    EXPECT_EQ(px(0, 0), 0x8001);
    EXPECT_EQ(px(1, 0), 0x8000 | rgb15(0, 31, 0));
    EXPECT_EQ(px(0, 1), 0x8000 | rgb15(0, 31, 0));
    sw_set_mask_bits(0, 0);
    sw_set_semi_transparency(1, 1);
    dot(0, rgb15(1, 0, 0));
    EXPECT_EQ(px(0, 0), rgb15(2, 0, 0));  // blended result has bit 15 clear
}

TEST_F(SwPixel, UnblendedUntexturedColourIsStoredAsPassed) {
    dot(0, 0x8123);
    EXPECT_EQ(px(0, 0), 0x8123);
}

TEST_F(SwPixel, MaskCheckIsPerTargetInTheHighResolutionCopy) {
    sw_renderer_set_scale(2);
    g_hr[0] = 0x8000;  // only the copy's first pixel is protected
    sw_set_mask_bits(0, 1);
    dot(0, 0x001F);
    EXPECT_EQ(px(0, 0), 0x001F);
    EXPECT_EQ(hr(0, 0), 0x8000);
    EXPECT_EQ(hr(1, 0), 0x001F);
    EXPECT_EQ(hr(0, 1), 0x001F);  // the scaled triangle covers (0..1, 0) and (0, 1)
}
