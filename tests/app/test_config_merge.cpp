// The configuration merge: game.toml values reaching their modules, settings
// over them, the mod-owned clamps, the environment, and the mods' choices.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/config_merge.h"
#include "app/disc_resolve.h"
#include "app/disc_setup.h"
#include "core/dirty_ram.h"
#include "core/gte_precision.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "disc/cdrom.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_backdrop.h"
#include "gpu/gpu_ws_bg2d.h"
#include "host/input/host_keymap.h"
#include "host/input/player_input.h"
#include "video/display_cadence.h"
#include "video/mod_display_settings.h"
#include "video/presenter_settings.h"
#include "video/video_state.h"

namespace {

using VandrelV4::GameConfig;
using VandrelV4::UserSettings;

// Merges quietly; returns what it printed.
std::string merge_game(const GameConfig& g, LaunchValues* v) {
    // googletest allows one stdout capture at a time, so this must not be called while a test's
    // own CaptureStdout is open. The merge also writes process-wide globals, which stay set for
    // later tests.
    testing::internal::CaptureStdout();
    merge_game_config(g, v);
    return testing::internal::GetCapturedStdout();
}

// GameConfig fields are read back from the GPU's globals, where bools arrive as 0 or 1 and lists
// as a count with an array. native_wide is false among true switches, so a merge that turned
// everything on would fail.
TEST(ConfigMerge, WidescreenTablesReachTheGpu) {
    GameConfig g;
    g.sprite_anchor_addr = 0x80012340;
    g.hud_sprt_squash = true;
    g.auto_ui_squash = true;
    g.full_2d = true;
    g.gte_game_mode = true;
    g.precise_nclip = true;
    g.gameplay_state_addr = 0x800A0000;
    g.gameplay_state_values = {2, 5, 7};
    g.native_wide = false;
    g.nw_backdrop = true;
    g.nw_textured_edges = true;
    g.nw_textured_edge_scale = 40;
    g.clear_reveal = true;
    g.cull_guard_pixels = 24;
    g.cull_activation_guard_pixels = 1000;  // the GPU clamps it to 256
    g.bg2d_layer_base = 0x80050000;
    g.bg2d_ring_cols = 32;
    g.bg2d_packet_cap = 500;
    g.backdrop_x_sites = {0x80020000, 0x80020010};
    LaunchValues v;
    merge_game(g, &v);
    EXPECT_EQ(g_ws_anchor_addr, 0x80012340u);
    EXPECT_EQ(g_ws_hud_sprt, 1);
    EXPECT_EQ(g_ws_native_wide, 0);
    EXPECT_EQ(ws_auto_ui_squash, 1);
    EXPECT_EQ(ws_full_2d, 1);
    EXPECT_EQ(ws_gte_game_mode_cfg, 1);
    EXPECT_EQ(ws_precise_nclip_cfg, 1);
    EXPECT_EQ(ws_gameplay_state_addr, 0x800A0000u);
    ASSERT_EQ(ws_gameplay_state_value_count, 3);
    EXPECT_EQ(ws_gameplay_state_values[2], 7);
    EXPECT_EQ(ws_nw_backdrop, 1);
    EXPECT_EQ(ws_nw_textured_edges, 1);
    EXPECT_EQ(ws_clear_reveal, 1);
    EXPECT_EQ(ws_cull_guard_pixels, 24);
    EXPECT_EQ(ws_activation_guard_pixels, 256);
    EXPECT_EQ(g_bg2d_layer_base, 0x80050000u);
    EXPECT_EQ(g_bg2d_ring_cols, 32);
    EXPECT_EQ(g_bg2d_packet_cap, 500);
    ASSERT_EQ(ws_backdrop_site_n, 2);
    // The mask keeps the low 29 address bits: 0x80020010 becomes 0x00020010, so the check holds
    // whether the site was stored with its segment bits or without them.
    EXPECT_EQ(ws_backdrop_sites[1] & 0x1FFFFFFFu, 0x00020010u);
}

TEST(ConfigMerge, GameValuesAndTheirLimits) {
    // The pad count is the player count held to 1..2: 0 players still give one pad, and 5 give
    // two.
    struct Case {
        int players;
        int pads;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 2}};
    for (const Case& c : cases) {
        GameConfig g;
        g.players = c.players;
        LaunchValues v;
        merge_game(g, &v);
        EXPECT_EQ(g_offline_pad_count, c.pads) << c.players;
    }
    GameConfig g;
    // With the configured floor ignored, the floor comes from the end of the game text: 0x80010000
    // + 0x8000 = 0x80018000, which is 0x18000 once the segment bits are gone.
    g.load_address = 0x80010000;
    g.text_size = 0x8000;
    g.runtime.has_overlay_region_floor = true;
    g.runtime.overlay_region_floor = 0x1000;  // no bit of 0x1FFF0000: ignored
    g.runtime.has_turbo_loads = g.runtime.has_offer_turbo_loads = true;
    g.runtime.has_disc_speed = true;
    g.runtime.disc_speed = "2x";
    g.disc_paths = {"/d/Disc1.cue", "/d/disc2.bin"};
    // Serials are keyed by the upper-cased stem of the disc's file name, so Disc1.cue becomes
    // DISC1. The empty second serial adds no entry, hence the size of 1 below.
    g.disc_serials = {"SLUS-00001", ""};
    LaunchValues v;
    // The merge reads the environment as it runs, so the variable is set before the call and
    // removed straight after it. The value yes ends with idle skip off.
    setenv("PSX_IDLE_SKIP", "yes", 1);
    const std::string out = merge_game(g, &v);
    unsetenv("PSX_IDLE_SKIP");
    EXPECT_EQ(g_overlay_region_floor, 0x18000u);
    EXPECT_EQ(g_text_image_lo, 0x10000u);  // the load address is not above the default bound
    EXPECT_NE(out.find("vandrel: overlay_region_floor = 0x18000 (game text end), text_image_lo = 0x10000\n"),
              std::string::npos);
    EXPECT_EQ(g_idle_skip_enabled, 0);
    EXPECT_NE(out.find("vandrel: idle_skip disabled (environment override)\n"), std::string::npos);
    EXPECT_NE(out.find("[runtime] turbo_loads / offer_turbo_loads is DEPRECATED"), std::string::npos);
    EXPECT_EQ(v.disc_path, "/d/Disc1.cue");
    EXPECT_EQ(g_disc_serials.size(), 1u);
    EXPECT_EQ(g_disc_serials["DISC1"], "SLUS-00001");
    EXPECT_EQ(v.disc_speed, "2x");
    EXPECT_EQ(v.instant_budget, 0);
}

TEST(ConfigMerge, SettingsOverGameConfig) {
    GameConfig g;
    g.disc_paths = {"/d/a.cue", "/d/b.cue"};
    LaunchValues v;
    merge_game(g, &v);
    UserSettings s;
    s.has_renderer = true;
    s.renderer = 2;  // vulkan, which the game does not offer
    s.has_rewind_pad = s.has_save_state_menu_pad = true;
    // Pad code 50 is replaced by 1272, while 105 is taken as it stands.
    s.rewind_pad = 50;
    s.save_state_menu_pad = 105;
    s.has_disc_selected = true;
    // The selection counts from 1 and is held to the number of discs: 9 with two discs becomes 2,
    // which picks disc_paths[1], /d/b.cue.
    s.disc_selected = 9;
    s.has_pad_device = {true, true, false, false, false};
    s.pad_device = {"  My Pad  ", "none", "", "", ""};
    LaunchOptions o;
    testing::internal::CaptureStdout();
    merge_user_settings(s, &o, &v);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_NE(out.find("settings requested Vulkan, but this game does not offer Vulkan"), std::string::npos);
    EXPECT_EQ(g_hotkey_pad_rewind, 1272);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 105);
    EXPECT_EQ(v.disc_index, 2);
    EXPECT_EQ(v.disc_path, "/d/b.cue");

    // With --disc, [disc] selected moves only the index.
    LaunchValues w;
    merge_game(g, &w);
    o.disc = "other.cue";
    s.disc_selected = 1;
    merge_user_settings(s, &o, &w);
    EXPECT_EQ(w.disc_index, 1);
    // The path is still the game's first disc: this merge does not copy o.disc into the launch
    // values either.
    EXPECT_EQ(w.disc_path, "/d/a.cue");

    // 0 and 5000 are accepted like the others, and so is 105, although the save state menu already
    // holds that code.
    for (int code : {0, 5000, 105, 21}) {
        s.rewind_pad = code;
        merge_user_settings(s, &o, &w);
        EXPECT_EQ(g_hotkey_pad_rewind, code);
    }
}

TEST(ConfigMerge, ModOwnedClampsThenEnvironment) {
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_frame_interpolation = 1;
    g_frame_interpolation_fps = 120;
    g_auto_skip_fmv = 1;
    setenv("PSX_FRAME_INTERPOLATION", "1", 1);
    setenv("PSX_FRAME_INTERPOLATION_FPS", "60", 1);
    LaunchValues v;
    testing::internal::CaptureStdout();
    merge_locks_and_environment(&v);
    const std::string out = testing::internal::GetCapturedStdout();
    // The whole text is compared, which fixes the order of the three messages and shows that the
    // environment's own effects are not reported on stdout.
    EXPECT_EQ(out,
              "vandrel: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"
              "vandrel: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n"
              "vandrel: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n");
    // Cross-multiplying compares the ratio without division: 4:3 gives 12 on both sides, and an
    // unreduced pair such as 8:6 would pass too, with 24 on both.
    EXPECT_EQ(g_video_aspect_num * 3, g_video_aspect_den * 4);
    EXPECT_EQ(g_frame_interpolation, 1);      // the environment turns it back on
    EXPECT_EQ(g_frame_interpolation_fps, 0);  // 60 is not a rate it takes
    for (const char* fps : {"0", "120"}) {
        setenv("PSX_FRAME_INTERPOLATION_FPS", fps, 1);
        testing::internal::CaptureStdout();
        merge_locks_and_environment(&v);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_frame_interpolation_fps, std::atoi(fps));
    }
    unsetenv("PSX_FRAME_INTERPOLATION");
    unsetenv("PSX_FRAME_INTERPOLATION_FPS");
}

TEST(ConfigMerge, ControllerLockRestoresTheGamesPadModes) {
    GameConfig g;
    g.runtime.pad_modes_set = true;
    g.runtime.p1_pad_mode = g.runtime.p2_pad_mode = 2;
    g.runtime.lock_mode = true;
    LaunchValues v;
    merge_game(g, &v);
    v.pad_mode = {1, 1};  // as the settings asked
    // The lock relies on the pad modes merge_game recorded, so it runs after that merge and puts 2
    // back over the 1 asked for on both pads.
    merge_locks_and_environment(&v);
    EXPECT_EQ(v.pad_mode[0], 2);
    EXPECT_EQ(v.pad_mode[1], 2);
}

TEST(ConfigMerge, ModChoicesWinAfterActivation) {
    reset_mod_choices();
    psx_mod_set_load_acceleration(1, 12);
    // The first argument counts pads from 0: mode 2 for pad 1 arrives in v.pad_mode[1].
    psx_mod_set_controller_mode_override(1, 2);
    LaunchValues v;
    testing::internal::CaptureStdout();
    take_mod_choices(false, &v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrel: mod selected 1x load acceleration (12 release frames)\n");
    EXPECT_EQ(g_turbo_loads_enabled, 1);
    EXPECT_EQ(g_turbo_audio_sink_enabled, 0);
    EXPECT_EQ(v.pad_mode[1], 2);
    reset_mod_choices();
    // The reset undoes the applied turbo loads too, not merely the stored request; -1 stands for
    // no override.
    EXPECT_EQ(g_turbo_loads_enabled, 0);
    EXPECT_EQ(g_mod_controller_mode_override[1], -1);
}

TEST(DiscSetup, SpeedAndBudgetReachTheDrive) {
    // A mod value of -1 means no choice. The configured speed gives the divisor (4x gives 4,
    // instant gives 0), and a budget of 0 leaves the drive's rate at 32. In the last case the
    // mod's 0 and 100 win over 2x and 64.
    struct Case {
        const char* speed;
        int mod_divisor, mod_budget, budget;
        int divisor, rate;
    } cases[] = {
        {"instant", -1, -1, 64, 0, 64}, {"4x", -1, -1, 0, 4, 32}, {"2x", -1, -1, 0, 2, 32},
        {"1x", -1, -1, 0, 1, 32},       {"2x", 0, 100, 64, 0, 100},
    };
    for (const Case& c : cases) {
        // The drive keeps its rate between passes: without this, the 4x case would still find the
        // 64 set by the instant case.
        cdrom_set_instant_rate(32);
        LaunchValues v;
        v.has_disc_speed = true;
        v.disc_speed = c.speed;
        v.instant_budget = c.budget;
        g_mod_disc_speed_divisor = c.mod_divisor;
        g_mod_disc_instant_rate = c.mod_budget;
        testing::internal::CaptureStdout();
        setup_disc_speed(v);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_game_divisor, c.divisor) << c.speed;
        EXPECT_EQ(cdrom_get_instant_rate(), c.rate) << c.speed;
        EXPECT_EQ(out.empty(), c.divisor == 1) << out;
    }
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
}

}  // namespace
