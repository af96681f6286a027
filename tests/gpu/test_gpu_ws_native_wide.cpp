/*
 * Checks how a target wider than 4:3 adds columns on both sides of the displayed picture. Tests
 * set display registers and widescreen globals, then call a helper or send GP0 words, and compare
 * the returned numbers or the backend calls held by the recorder. The recorder is cleared after
 * setup so that only the step under test is seen. Most expected values come from one case: 320
 * pixels at 16:9 become 426, with 53 extra on the left.
 */
#include "gpu/gp0_exec.h"
#include "gpu/gpu_regs.h"
#include "tests/gpu/ws_fixture.h"

using Args = std::vector<double>;

class NativeWide : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        ws_fb_n = 0;  // framebuffer bases outlive a GPU reset
        display();
        native_wide();
    }
    // These settings are globals that outlive a test, so they are put back to zero before the base
    // fixture finishes; a leftover HUD or backdrop setting would shift coordinates in later tests.
    void TearDown() override {
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_nw_left_hud_packet_range(0, 0);
        gpu_ws_set_nw_backdrop(0);
        widescreen_off();
        WsTest::TearDown();
    }
};

// The offset is half the width gained over 4:3, rounded. At 16:9, 256 pixels scale by 4/3 to about
// 341, a gain of 85, which gives 43 per side. Targets at or below 4:3 give 0, as does mode 1.
TEST_F(NativeWide, ExtensionByAspectAndDisplayWidth) {
    struct {
        int num, den, mode, hres, offset;
    } cases[] = {
        {16, 9, 2, 1, 53}, {16, 9, 2, 0, 43}, {21, 9, 2, 1, 120}, {4, 3, 2, 1, 0}, {5, 4, 2, 1, 0}, {16, 9, 1, 1, 0},
    };
    for (const auto& c : cases) {
        display(0, c.hres);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_nw_offset(), c.offset) << c.num << ":" << c.den << " hres " << c.hres;
        EXPECT_EQ(ws_nw_extra(), 2 * c.offset);
    }
    hres2 = 1;  // 368 pixels
    native_wide();
    EXPECT_EQ(ws_nw_offset(), 61);
}

TEST_F(NativeWide, WideSurfaceFollowsTheDisplayedDrawArea) {
    recording_clear();
    draw_area(0, 0, 319, 239);
    EXPECT_EQ(recording_last("wide_configure")->args, (Args{426, 53}));
    EXPECT_EQ(recording_last("wide_set_target")->args, (Args{0}));
    recording_clear();
    draw_area(640, 0, 959, 239);  // neither displayed nor a remembered framebuffer
    EXPECT_EQ(recording_ops({"wide_set_target", "wide_disable_target"}).back(), "wide_disable_target");

    // GP1 command 05h moves the display start to x 640 and records that base. Setting
    // display_area_x back to 0 afterwards leaves the remembered base as the sole reason for
    // accepting the area.
    gpu_write_gp1(0x05000000u | 640);  // now remembered as a framebuffer base
    display_area_x = 0;
    recording_clear();
    draw_area(640, 0, 959, 239);
    EXPECT_EQ(recording_last("wide_set_target")->args, (Args{640}));
}

TEST_F(NativeWide, FourThreeTargetStillConfiguresTheSurface) {
    native_wide(4, 3);
    recording_clear();
    draw_area(0, 0, 319, 239);
    EXPECT_EQ(recording_last("wide_configure")->args, (Args{320, 0}));
    EXPECT_EQ(recording_last("wide_set_target")->args, (Args{0}));
}

TEST_F(NativeWide, WidescreenOffOnlyDisablesTheTarget) {
    widescreen_off();
    recording_clear();
    draw_area(0, 0, 319, 239);
    EXPECT_EQ(recording_count("wide_configure"), 0u);
    EXPECT_EQ(recording_count("wide_set_target"), 0u);
}

TEST_F(NativeWide, EarlyRejectionBoundsWidenOnlyForDisplayedBuffers) {
    draw_area(0, 0, 319, 239);
    int32_t l, r;
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, -53);
    EXPECT_EQ(r, 372);
    // A triangle wholly in the left margin reaches the backend.
    recording_clear();
    // The vertices are (-48,0), (-32,0) and (-48,16), so the triangle lies left of x 0 but inside
    // the widened bound of -53. Unwidened bounds would reject it before any draw call.
    gp0({0x20FFFFFFu, 0x0000FFD0u, 0x0000FFE0u, 0x0010FFD0u});
    EXPECT_EQ(recording_count("draw_flat_triangle"), 1u);

    draw_area(640, 0, 959, 239);
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, 640);
    EXPECT_EQ(r, 959);
    widescreen_off();
    draw_area(0, 0, 319, 239);
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 319);
}

TEST_F(NativeWide, HudShiftMovesEdgeElementsOutward) {
    struct {
        int corners;
        uint32_t source;
        int32_t x, w, shift;
    } cases[] = {
        {1, 0xFFFFFFFFu, 0, 16, -53}, {1, 0xFFFFFFFFu, 300, 16, 53}, {1, 0xFFFFFFFFu, 150, 20, 0},
        {0, 0xFFFFFFFFu, 0, 16, 0},   {0, 0x80010010u, 0, 16, -53},  {0, 0x80010020u, 0, 16, 0},
        {0, 0xFFFFFFFFu, 300, 16, 0},
    };
    // The range is half open and compared without the segment bits: source 0x80010010 falls inside
    // and moves left by 53, while 0x80010020 equals the end and stays put. The range affects left
    // elements even with the corner setting off.
    gpu_ws_set_nw_left_hud_packet_range(0x00010000u, 0x00010020u);
    for (const auto& c : cases) {
        gpu_ws_set_nw_hud_corners(c.corners);
        gp0_cmd_source_addr = c.source;
        EXPECT_EQ(ws_nw_hud_shift(c.x, c.w), c.shift)
            << "corners " << c.corners << " source " << std::hex << c.source << std::dec << " x " << c.x;
    }
    gpu_ws_set_nw_hud_corners(1);
    native_wide(4, 3);
    EXPECT_EQ(ws_nw_hud_shift(0, 16), 0) << "not wider than 4:3";
}

TEST_F(NativeWide, FullWidthBackdropQuadsStretch) {
    int32_t xs[4] = {0, 320, 0, 320};
    const int32_t ys[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(std::vector<int32_t>(xs, xs + 4), (std::vector<int32_t>{-53, 373, -53, 373}));

    int32_t inset[4] = {30, 320, 30, 320};
    ws_nw_backdrop_stretch_quad(inset, ys);
    EXPECT_EQ(inset[0], 30) << "left edge more than 24 pixels in";
    int32_t flat[4] = {0, 320, 0, 320};
    const int32_t short_ys[4] = {0, 0, 60, 60};
    ws_nw_backdrop_stretch_quad(flat, short_ys);
    EXPECT_EQ(flat[0], 0) << "only 60 pixels tall";

    // Through the executor: a monochrome quad short of the full display.
    gpu_ws_set_nw_backdrop(1);
    draw_area(0, 0, 319, 239);
    recording_clear();
    // The corners are (0,10), (320,10), (0,200) and (320,200). Their 190 rows are tall enough to
    // stretch but do not cover the display, so the quad stays two triangles, and the last one
    // recorded runs from -53 to 373.
    gp0({0x28000000u, 0x000A0000u, 0x000A0140u, 0x00C80000u, 0x00C80140u});
    EXPECT_EQ(recording_last("draw_flat_triangle")->args, (Args{-53, 200, 373, 10, 373, 200, 0}));
}

// The display covered is the display window's: a vertical range of 16..272
// shows rows 16..255 of an NTSC field, 240 rows, not the 256 of the range.
TEST_F(NativeWide, FullDisplayFillsUseTheDisplayedHeight) {
    v_display_y2 = 272;
    EXPECT_EQ(ws_disp_h(), 240);
    draw_area(0, 0, 319, 239);
    recording_clear();
    gp0({0x28000000u, 0x00000000u, 0x00000140u, 0x00F00000u, 0x00F00140u});  // quad 0,0 - 320,240
    // A fill that covers the display must collapse into a single rectangle. Two triangles here
    // would mean the height had been compared with 256.
    EXPECT_EQ(recording_ops({"draw_flat_rect", "draw_flat_triangle"}), std::vector<std::string>{"draw_flat_rect"});
    EXPECT_EQ(recording_last("draw_flat_rect")->args, (Args{-53, 0, 426, 240, 0}));
    recording_clear();
    gp0({0x60000000u, 0x00000000u, 0x00F00140u});  // rectangle 320 x 240 at 0,0
    EXPECT_EQ(recording_last("draw_flat_rect")->args, (Args{-53, 0, 426, 240, 0}));

    v_display_y1 = v_display_y2 = 0;  // no range: the nominal 240
    EXPECT_EQ(ws_disp_h(), 240);
}
