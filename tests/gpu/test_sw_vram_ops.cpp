// Software VRAM fill, copy, transfers and display readout: wrap and overlap.
#include "gpu/sw_raster.h"
#include "tests/gpu/sw_fixture.h"

using SwVram = SwRaster;

TEST_F(SwVram, FillWrapsAndIgnoresMaskAndDrawArea) {
    sw_set_mask_bits(0, 1);
    sw_set_draw_area(0, 0, 0, 0);
    px(1021, 510) = 0x8000;
    // The rectangle wraps both ways, covering columns 1020 to 1023 then 0 to 3, and rows 510, 511,
    // 0 and 1. It overwrites the pixel that has bit 15 set and reaches beyond the one-pixel draw
    // area.
    sw_fill_rect(1020, 510, 8, 4, 0x1234);
    for (int y : {510, 511, 0, 1})
        for (int x : {1020, 1021, 1023, 0, 3}) EXPECT_EQ(px(x, y), 0x1234) << x << "," << y;
    EXPECT_EQ(px(4, 0), 0);
    EXPECT_EQ(px(1020, 2), 0);
}

TEST_F(SwVram, CopyDownwardRepeatsRowsUpwardIsExact) {
    for (int y = 0; y < 5; y++) px(0, y) = static_cast<uint16_t>(y + 1);
    // Rows go top first, so row 1 already holds 1 when it is read for row 2, and that value runs
    // down to row 4.
    sw_copy_rect(0, 0, 0, 1, 1, 4);  // rows 0-3 to rows 1-4
    for (int y = 0; y < 5; y++) EXPECT_EQ(px(0, y), 1) << y;

    for (int y = 0; y < 5; y++) px(0, y) = static_cast<uint16_t>(y + 1);
    sw_copy_rect(0, 1, 0, 0, 1, 4);  // rows 1-4 to rows 0-3
    for (int y = 0; y < 4; y++) EXPECT_EQ(px(0, y), y + 2) << y;

    for (int x = 0; x < 4; x++) px(x, 10) = static_cast<uint16_t>(x + 1);
    // Source and target share three pixels; moving them one at a time from the left would smear
    // the 1 across columns 1 to 4.
    sw_copy_rect(0, 10, 1, 10, 4, 1);  // within one row: exact
    EXPECT_EQ(px(1, 10), 1);
    EXPECT_EQ(px(4, 10), 4);
}

TEST_F(SwVram, CopyWrapsAndHonoursBothMaskFlags) {
    px(1023, 511) = 0x0011;
    px(0, 511) = 0x8022;
    sw_copy_rect(1023, 511, 1023, 0, 2, 1);
    EXPECT_EQ(px(1023, 0), 0x0011);
    EXPECT_EQ(px(0, 0), 0x8022);  // bit 15 travels with the pixel
    px(5, 5) = 0x8001;
    px(6, 5) = 0x0002;
    px(7, 5) = 0x0003;
    sw_set_mask_bits(1, 1);
    // The source wraps to (1023, 0), (0, 0) and (1, 0). The second already carries bit 15, so only
    // the third shows the bit being forced on.
    sw_copy_rect(1023, 0, 5, 5, 3, 1);
    EXPECT_EQ(px(5, 5), 0x8001);  // protected
    EXPECT_EQ(px(6, 5), 0x8022);
    EXPECT_EQ(px(7, 5), 0x8000 | px(1, 0));
}

TEST_F(SwVram, TransferInWrapsAndTransferOutReadsBack) {
    const uint16_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each row splits at the right edge: 1 and 2 go to columns 1022 and 1023, 3 and 4 to columns 0
    // and 1.
    sw_vram_transfer_in(1022, 511, 4, 2, src);
    EXPECT_EQ(px(1022, 511), 1);
    EXPECT_EQ(px(1, 511), 4);
    EXPECT_EQ(px(1022, 0), 5);
    EXPECT_EQ(px(1, 0), 8);
    uint16_t out[8] = {};
    sw_vram_transfer_out(1022, 511, 4, 2, out);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 8), std::vector<uint16_t>(src, src + 8));
}

TEST_F(SwVram, WholeTransferInRebuildsTheScaledCopy) {
    sw_renderer_set_scale(2);
    std::vector<uint16_t> src(1024 * 512);
    for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint16_t>(i * 7);
    sw_vram_transfer_in(0, 0, 1024, 512, src.data());
    for (int y : {0, 3, 511})
        for (int x : {0, 5, 1023})
            for (int j = 0; j < 2; j++)
                for (int l = 0; l < 2; l++) EXPECT_EQ(hr(2 * x + l, 2 * y + j), src[y * 1024 + x]);
}

TEST_F(SwVram, DisplayReadoutValues) {
    px(0, 0) = 0x7FFF;
    px(1, 0) = 0x001F;
    px(2, 0) = 0x8000;
    px(3, 0) = 0x4210;
    uint32_t out[4] = {};
    EXPECT_EQ(sw_render_display(out, 16, 0, 0, 4, 1), 4);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFFFF0000u);
    EXPECT_EQ(out[2], 0xFF000000u);
    // A 5-bit channel of 16 widens to (16 << 3) | (16 >> 2) = 132, which is 0x84.
    EXPECT_EQ(out[3], 0xFF848484u);
    EXPECT_EQ(sw_render_display(out, 16, 0, 0, 0, 1), 0);
}

TEST_F(SwVram, HiresReadoutIsScaled) {
    sw_renderer_set_scale(3);
    std::vector<uint32_t> out(960 * 720);
    // The result counts scaled pixels: (320 * 3) * (240 * 3) = 691200.
    EXPECT_EQ(sw_render_display_hires(out.data(), 960 * 4, 0, 0, 320, 240), 691200);
}
