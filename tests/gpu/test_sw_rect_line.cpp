// Software rectangles and lines, pixel by pixel.
#include "gpu/sw_raster.h"
#include "tests/gpu/sw_fixture.h"

using SwRectLine = SwRaster;

TEST_F(SwRectLine, FlatRectCoversItsColumnsAndRowsOnly) {
    sw_draw_flat_rect(2, 3, 4, 2, 0x1F);
    std::vector<std::pair<int, int>> want;
    // Built row by row, because the comparison with covered() depends on the order of the points.
    for (int y = 3; y < 5; y++)
        for (int x = 2; x < 6; x++) want.push_back({x, y});
    EXPECT_EQ(covered(), want);
    // A width or height of 0 draws nothing, so only the 1x1 rectangle after these two adds a
    // point.
    sw_draw_flat_rect(10, 10, 0, 5, 0x1F);
    sw_draw_flat_rect(10, 10, 5, 0, 0x1F);
    sw_draw_flat_rect(20, 20, 1, 1, 0x3E0);
    want.push_back({20, 20});
    EXPECT_EQ(covered(), want);
}

// The rectangle spans columns 1020 to 1027. The part beyond 1023 is dropped and does not reappear
// at column 0. The right edge of the draw area is inclusive: with 30 as the limit, column 30 is
// drawn and 31 is not.
TEST_F(SwRectLine, FlatRectIsCutAtTheDrawAreaAndNeverWraps) {
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_flat_rect(1020, 0, 8, 1, 0x1F);
    for (int x = 1020; x < 1024; x++) EXPECT_EQ(px(x, 0), 0x1F);
    EXPECT_EQ(px(0, 0), 0);
    sw_set_draw_area(0, 0, 30, 511);
    sw_draw_flat_rect(28, 1, 8, 1, 0x1F);
    EXPECT_EQ(px(30, 1), 0x1F);
    EXPECT_EQ(px(31, 1), 0);
}

// Mode 1 adds and caps each channel: 10 + 30 gives 31, 10 + 1 gives 11 and 10 + 0 gives 10, with
// bit 15 added by the mask setting. The second pixel already has bit 15 and keeps its old colour.
TEST_F(SwRectLine, FlatRectBlendsAndHonoursMaskBits) {
    sw_set_draw_area(0, 0, 1023, 511);
    px(0, 0) = rgb15(10, 10, 10);
    px(1, 0) = 0x8000 | rgb15(10, 10, 10);
    sw_set_semi_transparency(1, 1);
    sw_set_mask_bits(1, 1);
    sw_draw_flat_rect(0, 0, 2, 1, rgb15(30, 1, 0));
    EXPECT_EQ(px(0, 0), 0x8000 | rgb15(31, 11, 10));
    EXPECT_EQ(px(1, 0), 0x8000 | rgb15(10, 10, 10));
}

// A 15-bit texture at page 1 (x 64): texel (u, v) = u + 32 * v + 1 (non-zero).
class SwTexRect : public SwRaster {
protected:
    static constexpr uint16_t k_page = 1 | (2 << 7);
    void SetUp() override {
        SwRaster::SetUp();
        sw_set_draw_area(0, 0, 1023, 511);
        for (int v = 0; v < 32; v++)
            for (int u = 0; u < 32; u++) px(64 + u, v) = static_cast<uint16_t>(u + 32 * v + 1);
    }
    // Values run from 1 to 1024, so bit 15 is clear as well and every texel is opaque.
    static uint16_t texel(int u, int v) { return static_cast<uint16_t>(u + 32 * v + 1); }
};

// Raw mode stores the texels unmodulated, so each pixel can be compared directly. Column 203, just
// past the width of 3, must stay empty.
TEST_F(SwTexRect, OneTexelPerPixelRaw) {
    sw_set_color_modulation(128, 128, 128, 1);
    sw_draw_textured_rect(200, 100, 3, 2, 4, 5, 0, 0, k_page);
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(px(200 + k, 100 + i), texel(4 + k, 5 + i)) << k << "," << i;
    EXPECT_EQ(px(203, 100), 0);
}

TEST_F(SwTexRect, StretchedRectWalksTheSpanForwardAndBackward) {
    sw_set_color_modulation(128, 128, 128, 1);
    // 4 texels over 8 pixels: each texel twice.
    sw_draw_textured_rect_scaled(200, 100, 8, 1, 0, 0, 4, 1, 0, 0, k_page);
    for (int k = 0; k < 8; k++) EXPECT_EQ(px(200 + k, 100), texel(k / 2, 0)) << k;
    // Mirrored: u from 8 down towards 4 over 4 pixels.
    sw_draw_textured_rect_scaled(200, 101, 4, 1, 8, 0, 4, 1, 0, 0, k_page);
    for (int k = 0; k < 4; k++) EXPECT_EQ(px(200 + k, 101), texel(8 - k, 0)) << k;
    // A width of 0 leaves the row untouched.
    sw_draw_textured_rect_scaled(200, 102, 0, 1, 0, 0, 4, 1, 0, 0, k_page);
    EXPECT_EQ(px(200, 102), 0);
}

// Pixel 200,100 becomes the 2x2 block at 400,200 in the copy, so texel 3 fills columns 400 and 401
// and texel 4 fills 402 and 403.
TEST_F(SwTexRect, ScaleTwoDrawsEachTexelAsABlock) {
    sw_renderer_set_scale(2);
    sw_set_color_modulation(128, 128, 128, 1);
    sw_draw_textured_rect(200, 100, 2, 1, 3, 0, 0, 0, k_page);
    for (int j = 0; j < 2; j++)
        for (int l = 0; l < 4; l++) EXPECT_EQ(hr(400 + l, 200 + j), texel(3 + l / 2, 0)) << l << "," << j;
}

// The exact line is at row 1/3 in column 1 and at 2/3 in column 2, so the step falls between them
// whichever end comes first. VRAM is cleared between lines because covered() would also report the
// earlier ones. A line whose ends coincide still draws one pixel.
TEST_F(SwRectLine, LineWalkIsTheSameInBothDirections) {
    sw_set_draw_area(0, 0, 1023, 511);
    const std::vector<std::pair<int, int>> want = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
    sw_draw_line(0, 0, 3, 1, 0x1F);
    EXPECT_EQ(covered(), want);
    std::fill(vram.begin(), vram.end(), 0);
    sw_draw_line(3, 1, 0, 0, 0x1F);
    EXPECT_EQ(covered(), want);
    std::fill(vram.begin(), vram.end(), 0);
    sw_draw_line(5, 5, 5, 5, 0x1F);
    EXPECT_EQ(covered(), (std::vector<std::pair<int, int>>{{5, 5}}));
    std::fill(vram.begin(), vram.end(), 0);
    sw_draw_line(1, 0, 1, 3, 0x1F);  // vertical, both ends
    EXPECT_EQ(covered(), (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {1, 2}, {1, 3}}));
}

// Starting outside the area does not end the line: columns 0 and 1 are passed over, 2 and 3 are
// drawn.
TEST_F(SwRectLine, LinePointsOutsideTheDrawAreaAreSkipped) {
    sw_set_draw_area(2, 0, 3, 511);
    sw_draw_line(0, 0, 5, 0, 0x1F);
    EXPECT_EQ(covered(), (std::vector<std::pair<int, int>>{{2, 0}, {3, 0}}));
}

// The change from the start colour is cut towards zero. Red rises by 31/3, so it shows 10 and then
// 20; green falls by 10 and then 20 from 31, which gives 21 and 11 rather than 20 and 10.
TEST_F(SwRectLine, ShadedLineEndsOnItsEndColour) {
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_shaded_line(0, 0, rgb15(0, 31, 0), 3, 0, rgb15(31, 0, 0));
    EXPECT_EQ(px(0, 0), rgb15(0, 31, 0));
    EXPECT_EQ(px(1, 0), rgb15(10, 21, 0));
    EXPECT_EQ(px(2, 0), rgb15(20, 11, 0));
    EXPECT_EQ(px(3, 0), rgb15(31, 0, 0));
}

// The two pixels become 3x3 blocks, which fill columns 3 to 8 and rows 3 to 5 of the copy.
TEST_F(SwRectLine, LinesAreScaleThickInTheHighResolutionCopy) {
    sw_renderer_set_scale(3);
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_line(1, 1, 2, 1, 0x1F);
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 12; x++)
            EXPECT_EQ(hr(x, y), (y >= 3 && y < 6 && x >= 3 && x < 9) ? 0x1F : 0) << x << "," << y;
}

TEST_F(SwRectLine, FourBitRectMatchesThePointFetchAcrossWordsAndTheWrap) {
    // 4-bit page 2 (x 128), colour table at (0, 300) with entry 0 transparent.
    constexpr uint16_t k_page4 = 2;
    sw_set_draw_area(0, 0, 1023, 511);
    sw_set_color_modulation(128, 128, 128, 1);
    for (int v = 0; v < 4; v++)
        for (int w = 0; w < 64; w++) px(128 + w, v) = static_cast<uint16_t>(0x9E37u * (w + 64 * v + 1) >> 3);
    // Entry i has the level i in all three channels, so each opaque index gives its own colour and
    // none equals the background 0x7FFF.
    for (int i = 1; i < 16; i++) px(i, 300) = static_cast<uint16_t>(0x0421 * i);
    struct Case {
        int u, w, h;
    };
    // Four texels share a word. Starting at u 3 with width 9 touches three words, starting at 250
    // with width 13 wraps to u 0 after six pixels, and the last case walks all 256 texels from the
    // middle of a word.
    for (const Case c : {Case{0, 1, 1}, Case{1, 2, 1}, Case{3, 9, 2}, Case{250, 13, 3}, Case{6, 256, 1}}) {
        // The background is not 0, so a pixel skipped for a transparent texel can be told from one
        // written as black.
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 300; x++) px(x, 400 + y) = 0x7FFF;
        sw_draw_textured_rect(5, 400, c.w, c.h, c.u, 0, 0, 300, k_page4);
        for (int y = 0; y < c.h; y++)
            for (int k = 0; k < c.w; k++) {
                const uint16_t t = texel_fetch((c.u + k) & 255, y, k_page4, 0, 300);
                ASSERT_EQ(px(5 + k, 400 + y), t ? t : 0x7FFF) << "u " << c.u << " pixel " << k << "," << y;
            }
        // The column right after the rectangle must keep the background.
        EXPECT_EQ(px(5 + c.w, 400), 0x7FFF);
    }
}
