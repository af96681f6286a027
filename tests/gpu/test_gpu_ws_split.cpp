/*
 * Checks how the two halves of a split screen are recognised from draw areas, and how one half is
 * then laid out as a full wide view for the local player. Draw areas mark halves in the split
 * trace, and recent marks for both halves allow a layout. That layout in turn replaces the display
 * origin, width and side offset which the wide target uses. Tests often set the ages of the marks
 * directly instead of running frames.
 */
#include "gpu/gpu_regs.h"
#include "tests/gpu/ws_fixture.h"

using Args = std::vector<double>;

class WsSplit : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        display();
    }
    void TearDown() override {
        gpu_ws_set_netplay_local_viewport(0, 0);
        widescreen_off();
        WsTest::TearDown();
    }
    static void both_halves_recent() { split_recent_left_age = split_recent_right_age = 0; }
    // The trace is cleared first, so the flags read afterwards come from this draw area alone and
    // not from an earlier one.
    static void note(int32_t l, int32_t r) {
        split_trace_this = GpuSplitTrace{};
        draw_area_left = l, draw_area_right = r, draw_area_top = 0, draw_area_bottom = 239;
        split_trace_note_draw_area();
    }
};

TEST_F(WsSplit, DrawAreasMarkTheHalvesTheyCover) {
    // Both edges may miss the half by a small tolerance: 10 pixels at 320 wide and 8 at 256, one
    // thirty-second of the width. So 10-169 still counts as the left half 0-159, but 11-159 does
    // not.
    struct {
        int32_t hres, left, right;
        uint8_t left_flag, right_flag;
    } cases[] = {
        {1, 0, 159, 1, 0},   {1, 160, 319, 0, 1}, {1, 0, 319, 0, 0},  {1, 10, 169, 1, 0},
        {1, 11, 159, 0, 0},  {1, 170, 309, 0, 1}, {1, 171, 319, 0, 0}, {0, 8, 135, 1, 0},  // 256 wide: v = 8
        {0, 0, 137, 0, 0},
    };
    for (const auto& c : cases) {
        display(0, c.hres);
        note(c.left, c.right);
        EXPECT_EQ(split_trace_this.left_drawn, c.left_flag) << c.left << "-" << c.right << " hres " << c.hres;
        EXPECT_EQ(split_trace_this.right_drawn, c.right_flag) << c.left << "-" << c.right << " hres " << c.hres;
    }
    // 240 pixels from the horizontal range (less than 256): never a half.
    h_display_x1 = 0x260;
    h_display_x2 = 0x260 + 1904;
    note(0, 119);
    EXPECT_EQ(split_trace_this.left_drawn + split_trace_this.right_drawn, 0);
    display();
    display_depth = 1;
    note(0, 159);
    EXPECT_EQ(split_trace_this.left_drawn, 0) << "24-bit display";
}

TEST_F(WsSplit, ANewDisplaySizeForgetsTheHalvesSeen) {
    note(0, 159);
    split_trace_note_draw_area();
    hres1 = 0;  // 256 wide now
    // The call below is made directly, because note() would wipe the trace and hide whether the
    // size change itself drops the left mark.
    draw_area_left = 128, draw_area_right = 255;
    split_trace_note_draw_area();
    EXPECT_EQ(split_trace_this.left_drawn, 0);
    EXPECT_EQ(split_trace_this.right_drawn, 1);
    EXPECT_EQ(split_trace_this.display_w, 256);
}

TEST_F(WsSplit, LocalViewportLayoutAt16By9) {
    native_wide();
    both_halves_recent();
    // Starting at -1 proves that the call writes the outputs; a base of 0 would otherwise pass
    // untouched.
    int32_t base = -1, half = -1, total = -1, ext = -1;
    EXPECT_EQ(ws_local_viewport_layout(&base, &half, &total, &ext), 0) << "not wanted by the presenter";
    gpu_ws_set_netplay_local_viewport(1, 0);
    ASSERT_EQ(ws_local_viewport_layout(&base, &half, &total, &ext), 1);
    // The 160-pixel half is centred in the 426-pixel wide picture, so each side gains (426 - 160)
    // / 2 = 133 pixels.
    EXPECT_EQ((std::vector<int32_t>{base, half, total, ext}), (std::vector<int32_t>{0, 160, 426, 133}));
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
    EXPECT_EQ(ws_disp_w(), 160);
    EXPECT_EQ(ws_nw_offset(), 133);
    gpu_ws_set_netplay_local_viewport(1, 1);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 160);
    EXPECT_EQ(ws_disp_x(), 160);
}

TEST_F(WsSplit, LayoutNeedsWideTargetRecentHalvesAndA15BitDisplay) {
    gpu_ws_set_netplay_local_viewport(1, 0);
    struct {
        const char* what;
        void (*set)();
    } cases[] = {
        {"4:3 target", [] { native_wide(4, 3); }},
        {"squeeze mode", [] { gpu_ws_configure(16, 9, 0, 0, 1); }},
        {"24-bit display", [] { display_depth = 1; }},
        {"display off", [] { display_disabled = 1; }},
        {"right half unseen for 9 frames", [] { split_recent_right_age = 9; }},
    };
    // The cases change globals, so the accepted setup is rebuilt before each one and a single
    // condition is broken. The layout call also accepts null for outputs that are not needed.
    for (const auto& c : cases) {
        display();
        native_wide();
        both_halves_recent();
        c.set();
        EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0) << c.what;
        EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0) << c.what;
        EXPECT_EQ(ws_disp_x(), 0) << c.what;
    }
}

TEST_F(WsSplit, WideTargetFollowsTheLocalHalf) {
    native_wide();
    both_halves_recent();
    gpu_ws_set_netplay_local_viewport(1, 1);
    recording_clear();
    // The right half starts at x 160, and that base, not the display's 0, becomes the wide target.
    draw_area(160, 0, 319, 239);
    EXPECT_EQ(recording_last("wide_configure")->args, (Args{426, 133}));
    EXPECT_EQ(recording_last("wide_set_target")->args, (Args{160}));
    // The other player's half is no target while the local viewport is wanted.
    recording_clear();
    draw_area(0, 0, 159, 239);
    EXPECT_EQ(recording_ops({"wide_set_target", "wide_disable_target"}).back(), "wide_disable_target");
}

TEST_F(WsSplit, DisplayViewportTargetNeedsOverlapAndNativeWide) {
    int32_t x = -1;
    draw_area_left = 100, draw_area_right = 200, draw_area_top = 0, draw_area_bottom = 100;
    EXPECT_EQ(ws_display_viewport_draw_target(&x), 0) << "widescreen off";
    native_wide();
    display(64);
    EXPECT_EQ(ws_display_viewport_draw_target(&x), 1);
    EXPECT_EQ(x, 64);
    EXPECT_EQ(ws_display_viewport_draw_target(nullptr), 1);
    // The draw area's right edge is inclusive, so a display starting at 201 is just past column
    // 200 and no longer overlaps.
    display(201);
    EXPECT_EQ(ws_display_viewport_draw_target(&x), 0);
}
