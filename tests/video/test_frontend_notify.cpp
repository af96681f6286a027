// Save-state notifications to the front end.
#include <gtest/gtest.h>

#include "host/audio/sdl_audio.h"
#include "host/input/player_input.h"
#include "video/frame_pacer.h"
#include "video/frontend_notify.h"
#include "video/sw_present.h"
#include "video/video_state.h"

namespace {
int s_slots_changed = 0;
int s_restaged = 0;
}  // namespace

TEST(FrontendNotify, OnlyASuccessfulLoadSetsTheInputGuard) {
    const FrontendStateHooks hooks{[] { ++s_slots_changed; }, nullptr, nullptr, nullptr};
    frontend_set_state_hooks(&hooks);
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    psx_frontend_on_savestate_notify(1, 0, 0);
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    psx_frontend_on_savestate_notify(0, 3, 0);
    EXPECT_EQ(s_slots_changed, 0);
    psx_frontend_on_savestate_notify(0, 3, 1);
    EXPECT_EQ(s_slots_changed, 1);
    psx_frontend_on_savestate_notify(1, 0, 1);
    EXPECT_EQ(g_savestate_input_guard_max_until - g_savestate_input_guard_min_until, 610u);
    frontend_set_state_hooks(nullptr);
}

TEST(FrontendNotify, StateLoadResetsPresentationAndPacing) {
    const FrontendStateHooks hooks{nullptr, nullptr, [] { ++s_restaged; }, nullptr};
    frontend_set_state_hooks(&hooks);
    s_frame_pacer = 1234;
    s_disabled_frame_presented = 1;
    s_force_present_after_load = 0;
    s_d24_cutover_blank = 2;
    s_d24_saw_gap = 1;
    g_audio_cycle_resync = 0;
    psx_frontend_on_savestate_loaded();
    EXPECT_EQ(s_frame_pacer, 0u);
    EXPECT_EQ(s_disabled_frame_presented, 0);
    EXPECT_EQ(s_force_present_after_load, 1);
    EXPECT_EQ(s_d24_cutover_blank, 0);
    EXPECT_EQ(s_d24_saw_gap, 0);
    EXPECT_EQ(g_audio_cycle_resync, 1);
    EXPECT_EQ(s_restaged, 1);
    frontend_set_state_hooks(nullptr);
}
