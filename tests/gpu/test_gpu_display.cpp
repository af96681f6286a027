// Display window, scan-out pixels, 24-bit support and the screen colour tables.
#include <cstdlib>

#include "gpu/color_lut.h"
#include "gpu/gpu_display.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

// Starts each test with screen kind 0, the raw colours, so pixel values can be compared without a
// colour table in between.
class GpuDisplay : public GpuCore {
protected:
    void SetUp() override {
        GpuCore::SetUp();
        gpu_set_screen_kind(0);
    }
    static GpuDisplayInfo info() {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        return d;
    }
};

// One display mode and vertical range, with the window the core must derive from them.
struct WindowCase {
    const char* name;
    // Bit 2 asks for 480 lines, bit 3 for PAL and bit 4 for 24-bit colour, so 0x14 is 24-bit with
    // 480 lines.
    uint32_t mode;  // GP1(08) value
    int32_t y1, y2;
    int32_t height, frame_height, top_pad, src_skip, offset;
};

TEST_F(GpuDisplay, VerticalWindowTable) {
    // An empty range falls back to the full 240 or 480 lines. In "480 lines clamp", 257 lines
    // double to 514 and are cut to 512. In "24-bit NTSC lower window", the range starts 24 lines
    // below the usual 16, so 216 lines are shown under a pad of 24. In "24-bit 480 lines" it
    // starts 6 lines early, which doubled gives a skip of 12.
    const WindowCase cases[] = {
        {"reset ranges", 0x00, 16, 256, 240, 240, 0, 0, 0},
        {"empty range 15-bit", 0x00, 100, 100, 240, 240, 0, 0, 0},
        {"empty range 480", 0x04, 200, 10, 480, 480, 0, 0, 0},
        {"PAL full", 0x08, 0, 400, 288, 288, 0, 0, 1},
        {"PAL 24-bit", 0x18, 0, 400, 288, 288, 0, 20, 1},
        {"480 lines clamp", 0x0C, 20, 277, 512, 512, 0, 0, -28},
        {"nothing visible 15-bit", 0x00, 300, 400, 0, 0, 0, 0, 0},
        {"nothing visible 24-bit 480", 0x14, 300, 400, 0, 480, 0, 0, 0},
        {"24-bit NTSC lower window", 0x10, 40, 256, 216, 240, 24, 0, 12},
        {"24-bit 480 lines", 0x14, 10, 256, 480, 480, 0, 12, 0},
    };
    for (const WindowCase& c : cases) {
        gpu_write_gp1(0x08000000 | c.mode);
        // Both ends are 10-bit fields, the start in the low bits and the end from bit 10.
        gpu_write_gp1(0x07000000 | static_cast<uint32_t>(c.y1) | (static_cast<uint32_t>(c.y2) << 10));
        const GpuDisplayInfo d = info();
        EXPECT_EQ(d.height, c.height) << c.name;
        EXPECT_EQ(d.frame_height, c.frame_height) << c.name;
        EXPECT_EQ(d.top_pad, c.top_pad) << c.name;
        EXPECT_EQ(d.src_skip, c.src_skip) << c.name;
        EXPECT_EQ(d.screen_offset_y, c.offset) << c.name;
        EXPECT_EQ(d.depth24, (c.mode >> 4) & 1) << c.name;
    }
}

TEST_F(GpuDisplay, WidthFromRangeAndResolution) {
    EXPECT_EQ(info().width, 256) << "reset range 512-3072 at divider 10";
    gpu_write_gp1(0x06000000 | 100 | (100 << 12));
    EXPECT_EQ(info().width, 256) << "x1 = x2 keeps the default";
    gpu_write_gp1(0x08000003);
    // The range spans 2660 - 100 = 2560 units, and 640 pixels result from the divider 4 of this
    // mode.
    gpu_write_gp1(0x06000000 | 100 | (2660u << 12));
    EXPECT_EQ(info().width, 640);
    gpu_write_gp1(0x08000040);
    EXPECT_EQ(info().width, 364) << "2560 / 7 + 2, to a multiple of 4";
    gpu_write_gp1(0x06000000 | 100 | (101u << 12));
    // With a range of 1 the sum is 1 / 7 + 2 = 2, which rounds down to 0 as a multiple of 4.
    EXPECT_EQ(info().width, 4) << "a zero result becomes 4";
    gpu_write_gp1(0x05000000 | 17 | (33u << 10));
    gpu_write_gp1(0x03000000);
    const GpuDisplayInfo d = info();
    EXPECT_EQ(d.display_x, 17);
    EXPECT_EQ(d.display_y, 33);
    EXPECT_EQ(d.disabled, 0);
}

TEST_F(GpuDisplay, Pixel15BitWrapsAndWidensWithoutReplication) {
    vram[5 * 1024 + 3] = 0x7FFF;
    // Each 5-bit part is shifted left by 3 without filling the low bits: 1, 2, 3 become 0x08,
    // 0x10, 0x18, and 31 becomes 0xF8 rather than 0xFF.
    vram[0] = 0x0001 | (2 << 5) | (3 << 10);
    GpuDisplayInfo d{};
    d.display_x = 1020, d.display_y = 510;
    EXPECT_EQ(gpu_display_pixel_argb(&d, 7, 7), 0xFFF8F8F8u) << "(1027, 517) wraps to (3, 5)";
    EXPECT_EQ(gpu_display_pixel_argb(&d, 4, 2), 0xFF081018u);
}

TEST_F(GpuDisplay, ScreenKindTableAndEnvironmentOverride) {
    GpuDisplayInfo d{};
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF000000u) << "raw black";
    gpu_set_screen_kind(1);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF0D0D0Du) << "crt lifted black";
    gpu_set_screen_kind(9);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF000000u) << "9 selects raw";
    setenv("PSX_SCREEN", "composite", 1);
    // The variable is consulted when the kind is set, and overrides the 3 passed here.
    gpu_set_screen_kind(3);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF1D1D1Du) << "the environment wins";
    setenv("PSX_SCREEN", "bogus", 1);
    gpu_set_screen_kind(0);
    gpu_set_screen_kind(3);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF070707u) << "unknown names keep the kind";
    // The environment is shared by the whole process; left set, it would reach the set-up of later
    // tests.
    unsetenv("PSX_SCREEN");
}

TEST_F(GpuDisplay, Depth24PixelsRowsAndEdgeOfRow) {
    // Bytes 0..5 of row 2: R G B R G B.
    vram[2 * 1024 + 0] = 0x2211;
    vram[2 * 1024 + 1] = 0x4433;
    vram[2 * 1024 + 2] = 0x6655;
    GpuDisplayInfo d{};
    d.display_y = 2, d.depth24 = 1;
    // Three bytes make a pixel, so pixel 0 takes the first halfword and the low byte of the
    // second, and pixel 1 the three bytes after that.
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF112233u);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0), 0xFF445566u);
    // Column 1023 leaves 2 bytes of the row, too few for a pixel. Nothing is borrowed from the
    // next row.
    d.display_x = 1023;
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF000000u) << "past the end of the row";

    uint32_t row[20];
    d.display_x = 1000;
    vram[2 * 1024 + 1000] = 0xBBAA;
    vram[2 * 1024 + 1001] = 0x00CC;
    gpu_depth24_present_row(&d, 0, row, 20);
    EXPECT_EQ(row[0], 0xFFAABBCCu);
    EXPECT_NE(row[15], 0u);
    // From column 1000 the row has 24 halfwords left, which are 48 bytes or 16 pixels; the rest is
    // filled with opaque black.
    for (int i = 16; i < 20; i++) EXPECT_EQ(row[i], 0xFF000000u) << i;
    d.display_x = 1023;
    gpu_depth24_present_row(&d, 0, row, 2);
    EXPECT_EQ(row[0], 0xFF000000u);
}

TEST_F(GpuDisplay, Depth24UploadSpanAndPresentHold) {
    EXPECT_EQ(gpu_depth24_rgb_limit(10, 50), 50) << "15-bit display: everything";
    gpu_write_gp1(0x08000010);
    // The upload's right edge is in halfwords. From column 10 there are 2 of them, 4 bytes, enough
    // for one whole pixel; from column 0 the 24 bytes would give 8, capped at the 5 asked for.
    s_d24_upload_x1 = 12;
    EXPECT_EQ(gpu_depth24_rgb_limit(10, 50), 1) << "4 bytes";
    EXPECT_EQ(gpu_depth24_rgb_limit(11, 50), 0) << "2 bytes";
    EXPECT_EQ(gpu_depth24_rgb_limit(1024 + 0, 5), 5) << "x wraps; 24 bytes";
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 0), 0);
    gpu_depth24_upload_span_reset();
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 5), 0);

    // A hold of 2 answers 1 for two ticks and then 0.
    s_d24_present_hold = 2;
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    s_d24_present_hold = 3;
    // Loading a state drops a pending hold at once but leaves the display in 24-bit mode.
    gpu_depth24_on_savestate_loaded();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    EXPECT_EQ(gpu_display_is_depth24(), 1);
}

// The 8-bit level to which a screen kind lifts black; the same in all three channels.
struct BlackCase {
    int kind;
    uint8_t level;
};

TEST(ColorLut, PassThroughAndLiftedBlacks) {
    ColorLut* raw = color_lut_create(nullptr);
    ASSERT_NE(raw, nullptr);
    uint8_t r, g, b;
    color_lut_map555(raw, 0x7FFF, &r, &g, &b);
    EXPECT_EQ(r + g + b, 3 * 255);
    // Bit 15 is not part of the colour, so 0x8001 maps like a red of 1, which becomes 8.
    color_lut_map555(raw, 0x8001, &r, &g, &b);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(g + b, 0);
    EXPECT_EQ(color_lut_is_passthrough(raw), 1);
    color_lut_destroy(raw);
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);

    for (BlackCase c : {BlackCase{1, 13}, BlackCase{2, 29}, BlackCase{3, 7}}) {
        // Black stays a neutral grey, and sRGB and Display P3 share their white point and transfer
        // curve, so both targets give the same level.
        for (int target : {COLOR_LUT_SRGB, COLOR_LUT_DISPLAY_P3}) {
            const ColorLutParams p = {c.kind, -1.0, target};
            ColorLut* lut = color_lut_create(&p);
            ASSERT_NE(lut, nullptr);
            color_lut_map555(lut, 0, &r, &g, &b);
            EXPECT_EQ(r, c.level) << c.kind;
            EXPECT_EQ(g, c.level) << c.kind;
            EXPECT_EQ(b, c.level) << c.kind;
            color_lut_map555(lut, 0x7FFF, &r, &g, &b);
            EXPECT_GT(r, 200) << "white stays bright";
            EXPECT_EQ(color_lut_is_passthrough(lut), 0);
            color_lut_destroy(lut);
        }
    }
}

TEST(ColorLut, ScreenKindNamesAreCaseSensitive) {
    int kind = 7;
    EXPECT_FALSE(screen_kind_from_name("CRT", &kind));
    EXPECT_FALSE(screen_kind_from_name(nullptr, &kind));
    // A failed lookup leaves the caller's value alone.
    EXPECT_EQ(kind, 7);
    EXPECT_TRUE(screen_kind_from_name("trinitron", &kind));
    EXPECT_EQ(kind, 3);
    EXPECT_TRUE(screen_kind_from_name("raw", &kind));
    EXPECT_EQ(kind, 0);
}

}  // namespace
