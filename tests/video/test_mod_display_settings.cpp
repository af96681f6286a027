// Settings that mod plug-ins choose: validation and effect.
#include <gtest/gtest.h>

#include <vector>

#include "video/display_cadence.h"
#include "video/display_scanlines.h"
#include "video/gl_presenter.h"
#include "video/mod_display_settings.h"
#include "video/video_state.h"

// Calls the setters with accepted and refused arguments, then reads the globals behind them, so
// the return value and the stored state are checked together. A refused call has to leave the
// earlier value in place. The settings are process-wide, so most tests first bring the globals
// they compare into a known state, by assignment or through mod_display_choices_reset(). The frame
// hook and scan-line tests instead register functions that record how they were called.
TEST(ModDisplaySettings, AspectsFromFourThirdsToThirtyTwoNinths) {
    struct Case { uint32_t num, den; int ok; };
    // The limits apply to the ratio, not to the two numbers: 4:3 (1.33) passes and 5:4 (1.25) does
    // not, 32:9 (3.56) passes and 33:9 (3.67) does not. A zero in either place is refused.
    const Case cases[] = {{16, 9, 1}, {21, 9, 1}, {32, 9, 1}, {4, 3, 1}, {33, 9, 0},
                          {5, 4, 0},  {100, 9, 0}, {0, 3, 0}, {16, 0, 0}};
    for (const Case& c : cases) {
        // Set again for each case, so that 4 and adaptive 1 after a refusal are the untouched
        // values and not leftovers of the case before.
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        g_ws_adaptive_view = 1;
        EXPECT_EQ(psx_mod_set_fixed_display_aspect(c.num, c.den), c.ok) << c.num << ":" << c.den;
        EXPECT_EQ(g_video_aspect_num, c.ok ? int(c.num) : 4);
        EXPECT_EQ(g_ws_adaptive_view, c.ok ? 0 : 1);
        EXPECT_EQ(psx_mod_set_adaptive_display_aspect(c.num, c.den), c.ok);
        // Holds for both outcomes: an accepted call switches adaptive view back on after the fixed
        // aspect cleared it, and a refused one leaves the 1 that the refused fixed call also left.
        EXPECT_EQ(g_ws_adaptive_view, 1);
    }
}

TEST(ModDisplaySettings, NativeVblankRateSetsPacingAndVsync) {
    struct Case { uint32_t fps; int ok; double period; int vsync; };
    // 0 is no error but a choice of its own, with a period of 0 and vsync off. 60 gives 16.67 ms
    // and keeps vsync, while 120 gives 8.33 ms and turns it off.
    const Case cases[] = {{59, 0, k_ntsc_frame_period_ms, 1}, {1001, 0, k_ntsc_frame_period_ms, 1},
                          {60, 1, 1000.0 / 60, 1},           {120, 1, 1000.0 / 120, 0},
                          {0, 1, 0.0, 0}};
    for (const Case& c : cases) {
        g_guest_frame_period_ms = g_frame_period_ms = k_ntsc_frame_period_ms;
        g_video_vsync = 1;
        EXPECT_EQ(psx_mod_set_native_vblank_rate(c.fps), c.ok) << c.fps;
        EXPECT_DOUBLE_EQ(g_frame_period_ms, c.period);
        EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, c.period);
        EXPECT_EQ(g_video_vsync, c.vsync);
    }
    // Depends on the last case of the table, which left the period and vsync at 0.
    EXPECT_EQ(present_vsync_owns_cadence(), 0);  // uncapped
}

TEST(ModDisplaySettings, InterpolationBezelAndSkipping) {
    // Starts at 1 so that the 0 expected below shows that turning interpolation on switched vsync
    // off.
    g_video_vsync = 1;
    EXPECT_EQ(psx_mod_set_frame_interpolation(59), 0);
    EXPECT_EQ(g_frame_interpolation, 0);
    EXPECT_EQ(psx_mod_set_frame_interpolation(0), 1);
    EXPECT_EQ(g_frame_interpolation, 1);
    EXPECT_EQ(g_video_renderer_gl, 1);
    EXPECT_EQ(g_video_vsync, 0);
    EXPECT_EQ(psx_mod_set_frame_interpolation_blend(2), 0);
    EXPECT_EQ(psx_mod_set_frame_interpolation_blend(1), 1);
    EXPECT_EQ(g_frame_interpolation_blend, 1);
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0);
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(1), 1);
    EXPECT_EQ(g_auto_skip_fmv, 1);
    EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0);
    EXPECT_EQ(psx_mod_set_bezel_artwork(nullptr), 0);
    EXPECT_EQ(psx_mod_set_bezel_artwork("art/bezel.png"), 1);
    EXPECT_EQ(g_bezel_path, "art/bezel.png");
}

TEST(ModDisplaySettings, DiscSpeedAndLoadAcceleration) {
    mod_display_choices_reset();
    EXPECT_EQ(g_mod_load_release_frames, 6);
    struct Case { uint32_t divisor, budget; int ok, want_divisor, want_budget; };
    // -1 means that no choice was made, which keeps 0 free as a real value. The budget is stored
    // only with divisor 0: {0, 8} keeps 8, while {4, 99} is accepted but leaves the budget at -1.
    const Case cases[] = {{0, 0, 0, -1, -1}, {1025, 0, 0, -1, -1}, {0, 257, 0, -1, -1},
                          {0, 8, 1, 0, 8},   {4, 99, 1, 4, -1},    {1024, 0, 1, 1024, -1}};
    for (const Case& c : cases) {
        mod_display_choices_reset();
        EXPECT_EQ(psx_mod_set_disc_speed(c.divisor, c.budget), c.ok) << c.divisor << "/" << c.budget;
        EXPECT_EQ(g_mod_disc_speed_divisor, c.want_divisor);
        EXPECT_EQ(g_mod_disc_instant_rate, c.want_budget);
    }
    EXPECT_EQ(psx_mod_set_load_acceleration(1025, 6), 0);
    EXPECT_EQ(psx_mod_set_load_acceleration(8, 61), 0);
    // The second call had a usable multiplier of 8, yet nothing of it is stored, because one bad
    // argument refuses the whole call.
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    EXPECT_EQ(psx_mod_set_load_acceleration(0, 60), 1);
    EXPECT_EQ(g_mod_load_wall_multiplier, 0);
    EXPECT_EQ(g_mod_load_release_frames, 60);
}

TEST(ModDisplaySettings, ControllerChoicesPerPlayer) {
    mod_display_choices_reset();
    EXPECT_EQ(psx_mod_set_controller_mode_override(2, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(1, 2), 1);
    // Player 0 keeps -1: the call with mode 3 stored nothing, and the choice for player 1 stays in
    // its own slot.
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
    EXPECT_EQ(g_mod_controller_mode_override[1], 2);

    const ControllerPolicyFn policy = [](const ControllerPolicyQuery*) -> uint32_t { return 1; };
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, nullptr, 1, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 0, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 2, 7), 1);
    EXPECT_EQ(g_mod_controller_policy[0].callback, policy);
    EXPECT_EQ(g_mod_controller_policy[0].mode, 2);
    // The 7 passed in is stored as 1, so the field can be compared as a plain flag.
    EXPECT_EQ(g_mod_controller_policy[0].config_capable, 1);
    mod_display_choices_reset();
    EXPECT_EQ(g_mod_controller_policy[0].callback, nullptr);
}

namespace {
std::vector<int> s_calls;
}

TEST(ModDisplaySettings, FrameHooksRunInRegistrationOrder) {
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook([] { s_calls.push_back(1); });
    mod_register_frame_hook([] {
        s_calls.push_back(2);
        // A hook added while the hooks run is still called in that same run, after the existing
        // ones, so the loop has to cope with a growing list. The size is 2 here, which lets the
        // third hook in once.
        if (s_calls.size() < 3) mod_register_frame_hook([] { s_calls.push_back(3); });
    });
    mod_frame_hooks_run();
    EXPECT_EQ(s_calls, (std::vector<int>{1, 2, 3}));
}

namespace {
int s_presenter_on = -1;
float s_presenter_strength = -1.0f;
int presenter_scanlines(int on, float strength) {
    s_presenter_on = on;
    s_presenter_strength = strength;
    return on;
}
}  // namespace

// The debug server's scan-line pair: a strength outside 0..1 keeps the stored
// one, and the presenter is handed what is stored.
TEST(DisplayScanlines, SetKeepsAnOutOfRangeStrengthAndTellsThePresenter) {
    GlPresenterOps ops{};
    ops.set_scanlines = presenter_scanlines;
    gl_presenter_set_ops(&ops);
    // Stores 0.25, the strength that the first two cases must fall back to.
    EXPECT_EQ(psx_video_set_scanlines(0, 0.25f), 0);
    const struct {
        int on;
        float strength, kept;
    } cases[] = {{1, 2.0f, 0.25f}, {1, -0.5f, 0.25f}, {7, 1.0f, 1.0f}, {0, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(psx_video_set_scanlines(c.on, c.strength), c.on != 0) << c.strength;
        EXPECT_EQ(s_presenter_on, c.on != 0);
        EXPECT_EQ(s_presenter_strength, c.kept);
        float got = -1.0f;
        EXPECT_EQ(psx_video_get_scanlines(&got), c.on != 0);
        EXPECT_EQ(got, c.kept);
        EXPECT_EQ(psx_video_get_scanlines(nullptr), c.on != 0);
    }
    gl_presenter_set_ops(nullptr);
    EXPECT_EQ(psx_video_set_scanlines(1, 0.5f), 0) << "no presenter: nothing drawn them";
    EXPECT_EQ(psx_video_get_scanlines(nullptr), 1);
    // Turns the scan lines off again, since the setting outlives this test.
    psx_video_set_scanlines(0, 0.5f);
}
