// Save-state notifications to the front end, seen from the pad sampling, the
// frame pacer, the audio pump and the 24-bit staging they reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/psx_cycles.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "host/input/controller_map.h"
#include "host/input/player_input.h"
#include "tests/host/input_fake_host.h"
#include "tests/testkit/spy.h"
#include "tests/testkit/temp_dir.h"
#include "video/frame_pacer.h"
#include "video/frontend_notify.h"
#include "video/sw_present.h"

namespace {

// Counters at file scope, because the hooks are plain functions that can carry no state of their
// own.
int s_slots_changed = 0;
int s_mod_loaded = 0;
int s_restaged = 0;
int s_xlate_loaded = 0;
const FrontendStateHooks k_hooks{[] { ++s_slots_changed; }, [] { ++s_mod_loaded; }, [] { ++s_restaged; },
                                 [] { ++s_xlate_loaded; }};

// The players, the input guard and the hooks are globals shared by all tests, so SetUp puts each
// back to a known start. The hooks and the input host operations are unregistered in TearDown, so
// later code does not call into this test's fakes.
class FrontendNotify : public ::testing::Test {
protected:
    void SetUp() override {
        s_slots_changed = s_mod_loaded = s_restaged = s_xlate_loaded = 0;
        frontend_set_state_hooks(&k_hooks);
        fake_input_install();
        // Far from SDL's own milliseconds, so a deadline taken on another clock shows.
        fake_input().now = 5000000000ull;
        sio_init();
        for (PlayerInput& p : g_players) p = {PLAYER_NONE, "", 1, 3277, nullptr, -1, 0, 0, 0, 0};
        g_players[0].kind = PLAYER_KEYBOARD;
        g_offline_pad_count = 1;
        // Guard times left by an earlier test would otherwise hold back keys in this one.
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        load_input_config_file(dir.file("input.ini"), dir.file("vandrel").c_str());
    }
    void TearDown() override {
        frontend_set_state_hooks(nullptr);
        input_host_set_ops(nullptr);
    }
    // The word player 1's pad sends this VBlank.
    static uint16_t sampled_word() {
        // Clearing the log first limits the search to this one sampling. If no word was noted for
        // pad 0 the result stays 0, which matches neither k_idle nor k_cross, so a missing call
        // fails the test.
        spy_clear();
        sample_pad_into_sio();
        uint16_t word = 0;
        for (const SpyCall& c : spy_log())
            if (c.fn == "psx_selfcheck_note_pad" && c.a[0] == 0) word = static_cast<uint16_t>(c.a[1]);
        return word;
    }
    TempDir dir;
};

// Pad bits are active low: a set bit is a released button, so idle is all ones and a pressed cross
// clears bit 14.
constexpr uint16_t k_idle = 0xFFFF;
constexpr uint16_t k_cross = 0xBFFF;  // the X key of the default keyboard map

}  // namespace

TEST_F(FrontendNotify, ALoadedStateHoldsBackKeysStillHeldOnTheInputClock) {
    fake_input().keys[SDL_SCANCODE_X] = 1;
    psx_frontend_on_savestate_notify(1, 0, 0);
    EXPECT_EQ(sampled_word(), k_cross) << "a failed load holds nothing back";

    // The arguments tell a load (1) from a save (0), then give the slot and whether it succeeded.
    psx_frontend_on_savestate_notify(1, 0, 1);
    EXPECT_EQ(sampled_word(), k_idle);
    fake_input().now += 699;
    EXPECT_EQ(sampled_word(), k_idle) << "still held: held back up to 700 ms";
    fake_input().now += 1;
    EXPECT_EQ(sampled_word(), k_cross);

    fake_input().keys[SDL_SCANCODE_X] = 0;
    psx_frontend_on_savestate_notify(1, 4, 1);
    fake_input().now += 89;
    fake_input().keys[SDL_SCANCODE_X] = 1;
    EXPECT_EQ(sampled_word(), k_idle) << "the first 90 ms hold back whatever is pressed";
    fake_input().keys[SDL_SCANCODE_X] = 0;
    fake_input().now += 1;
    // This sampling matters: it sees the key up after the 90 ms and so ends the guard. Without it
    // the press below would still count as held back, up to the 700 ms limit.
    EXPECT_EQ(sampled_word(), k_idle);
    fake_input().keys[SDL_SCANCODE_X] = 1;
    EXPECT_EQ(sampled_word(), k_cross) << "released after the first 90 ms: the guard is over";
}

TEST_F(FrontendNotify, OnlyASuccessfulSaveRefreshesTheMenuSlots) {
    fake_input().keys[SDL_SCANCODE_X] = 1;
    psx_frontend_on_savestate_notify(0, 3, 0);
    EXPECT_EQ(s_slots_changed, 0);
    psx_frontend_on_savestate_notify(0, 3, 1);
    EXPECT_EQ(s_slots_changed, 1);
    psx_frontend_on_savestate_notify(1, 3, 1);
    EXPECT_EQ(s_slots_changed, 1) << "a load changes no slot";
    // With no hooks registered a successful save must still be accepted, and the count stays as it
    // was.
    frontend_set_state_hooks(nullptr);
    psx_frontend_on_savestate_notify(0, 3, 1);  // no menu registered
    EXPECT_EQ(s_slots_changed, 1);
}

TEST_F(FrontendNotify, StateLoadDropsPresentationHistoryAndReanchorsPacing) {
    // The host clock: 10 MHz; a reading costs 10 us, a sleep moves it on by the slept time.
    static uint64_t now;
    // Static because the clock takes plain functions, which cannot capture locals.
    static uint64_t slept_ms;
    const FramePacerClock clock{[] { return now += 100; }, 10000000,
                                [](uint32_t ms) {
                                    slept_ms += ms;
                                    now += uint64_t(ms) * 10000;
                                }};
    constexpr double k_period_ms = 20.0;
    now = 1000000;
    slept_ms = 0;
    s_frame_pacer = 0;
    // The first wait only sets the deadline one period ahead, 200000 ticks, and sleeps nothing;
    // slept_ms is still 0 when the load begins.
    frame_pacer_wait_on(s_frame_pacer, k_period_ms, clock);
    // The sound chip has a baseline; a movie started, its first frames to be black.
    spu_init();
    audio_trace_init();
    psx_cycle_count = 1000000;
    // Asks the pump to take the current cycle count as its baseline, so the count set above is not
    // itself rendered as sound.
    g_audio_cycle_resync = 1;
    sdl_audio_pump(true);
    sdl_audio_pump(true);
    gpu_init();
    // White pixels make the movie check at the end decisive: a blanking count that survived the
    // load would stage black instead.
    std::fill_n(gpu_get_vram(), 1024 * 512, uint16_t(0xFFFF));
    s_d24_cutover_blank = 2;

    // The load takes 5 frames of host time and moves the guest clock on by a second.
    now += 5 * 200000;
    psx_cycle_count += 33868800;
    psx_cycles_resync_after_restore(nullptr);
    // Read after the guest clock has jumped but before the notification, so the pump below would
    // add frames if the skipped second were still owed.
    const uint32_t rendered = spu_debug_info().render_frames;
    psx_frontend_on_savestate_loaded();

    // The first wait anchors anew and returns; the second has just under 20 ms left and sleeps 18
    // of them, leaving the rest to the spin. On the old grid both deadlines would already have
    // passed and slept_ms would stay 0.
    frame_pacer_wait_on(s_frame_pacer, k_period_ms, clock);
    frame_pacer_wait_on(s_frame_pacer, k_period_ms, clock);
    EXPECT_GE(slept_ms, 18u) << "the frame after the load waits its period instead of catching up";

    sdl_audio_pump(true);
    EXPECT_EQ(spu_debug_info().render_frames, rendered) << "the guest time the load skipped makes no sound";

    GpuDisplayInfo d{};
    d.width = d.height = d.frame_height = 4;
    d.depth24 = 1;
    std::vector<uint32_t> px(16);
    depth24_stage_scanout(&d, px.data(), 4);
    EXPECT_EQ(px[0], 0xFFFFFFFFu) << "the movie's black lead-in is not carried into the loaded state";

    // The load notification has to reach each of these three hooks exactly once.
    EXPECT_EQ(s_restaged, 1);
    EXPECT_EQ(s_mod_loaded, 1);
    EXPECT_EQ(s_xlate_loaded, 1) << "the translation looks for its patched texts in the restored RAM";
}
