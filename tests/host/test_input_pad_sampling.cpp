// Player devices and per-VBlank pad sampling into the serial port.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/sio.h"
#include "host/input/controller_map.h"
#include "host/input/player_input.h"
#include "tests/host/input_fake_host.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"
#include "tests/testkit/temp_dir.h"

namespace {

struct StickCase {
    int x, y, dz, anti;
    uint8_t ox, oy;
};

TEST(StickConversion, RadialDeadzoneAndRescale) {
    // The deadzone applies to the length of the stick vector: 2000, 2000 is about 2828 long and
    // stays inside 3277. Beyond it the length is stretched over the remaining range, so 3300 comes
    // out barely above the anti-deadzone: 8000 / 256 is 31, and 0x80 + 31 = 0x9F. The full
    // diagonal is cut to length 32767, about 23170 on each axis or 91 steps below 0x80, which is
    // 0x25.
    const StickCase cases[] = {
        {0, 0, 3277, 0, 0x80, 0x80},
        {2000, 2000, 3277, 0, 0x80, 0x80},          // inside the radial deadzone
        {32767, 0, 3277, 0, 0xFF, 0x80},
        {-32768, 0, 3277, 0, 0x00, 0x80},
        {0, 32767, 3277, 0, 0x80, 0xFF},
        {32767, 0, 32767, 0, 0x80, 0x80},           // deadzone at full scale: centred
        {-32768, 0, 40000, 0, 0x80, 0x80},
        {3300, 0, 3277, 8000, 0x9F, 0x80},          // leaves the deadzone at the anti-deadzone
        {-32768, -32768, 3277, 0, 0x25, 0x25},      // diagonal keeps its direction, full magnitude
        {100, 0, -5, 0, 0x80, 0x80},                // negative deadzone counts as 0
        {16384, 0, 0, 0, 0xC0, 0x80},
        {65535, 0, 0, 0, 0x7F, 0x80},               // inputs are signed 16-bit: -1
    };
    for (const StickCase& c : cases) {
        // Starting at 0, which no centred row expects, shows that the outputs are written inside
        // the deadzone too.
        uint8_t x = 0, y = 0;
        psx_stick_to_dualshock(c.x, c.y, c.dz, c.anti, &x, &y);
        EXPECT_EQ(x, c.ox) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
        EXPECT_EQ(y, c.oy) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
    }
}

// The last psx_selfcheck_note_pad of a slot: word, packed sticks, analog.
struct Noted {
    uint16_t word = 0;
    uint32_t sticks = 0;
    // Neither digital (0) nor analog (1), so a slot without a call can be told apart.
    int analog = -1;
    int calls = 0;
};
// Later calls overwrite earlier ones, so the last one stands while calls counts them. The sticks
// are packed as LX, LY, RX, RY from the top byte down: 0x80008080 is LY at 0 with the rest
// centred.
Noted noted(int slot) {
    Noted n;
    for (const SpyCall& c : spy_log()) {
        if (c.fn != "psx_selfcheck_note_pad" || c.a[0] != static_cast<uint64_t>(slot)) continue;
        n.word = static_cast<uint16_t>(c.a[1]);
        n.sticks = static_cast<uint32_t>(c.a[2]);
        n.analog = static_cast<int>(c.a[3]);
        ++n.calls;
    }
    return n;
}

// Follows input from the players' devices through sample_pad_into_sio() to the serial port and
// checks it in two places: the port's own getters, and the word, sticks and analog flag recorded
// by the spy. Player mode 1 is analog and 2 is digital.
class PadSamplingTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_input_install();
        sio_init();
        // Players, deadzones, policies and the guard times are globals, so what one test leaves in
        // them would reach the next.
        for (PlayerInput& p : g_players) p = {PLAYER_NONE, "", 1, 3277, nullptr, -1, 0, 0, 0, 0};
        controller_deadzone = 3277;
        controller_anti_deadzone = 0;
        g_offline_pad_count = 2;
        g_mod_controller_policy[0] = g_mod_controller_policy[1] = {nullptr, 1, 0};
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        // No input.ini has been written to the folder yet, so a test that doesn't call load_map()
        // runs on the mapping the loader gives for a missing file.
        load_input_config_file(dir.file("input.ini"), dir.file("vandrel").c_str());
    }
    void TearDown() override {
        for (PlayerInput& p : g_players) p.controller = nullptr;
        input_host_set_ops(nullptr);
    }
    void load_map(const char* text) {
        ASSERT_TRUE(write_file(dir.file("input.ini"), text));
        load_input_config_file(dir.file("input.ini"), dir.file("vandrel").c_str());
    }
    // One controller player on slot `s` with device 0 opened for it.
    FakePadDevice& controller_player(int s, int mode) {
        fake_input().devices.push_back(fake_pad("g0", 10));
        g_players[s].kind = PLAYER_CONTROLLER;
        g_players[s].mode = mode;
        refresh_player_devices();
        return fake_input().devices[0];
    }
    void sample() {
        spy_clear();
        sample_pad_into_sio();
    }
    TempDir dir;
};

TEST_F(PadSamplingTest, RefreshPrefersTheWantedGuidAndLeavesTheRestToTheOtherSlot) {
    // The first player asks for the second device by GUID and the other names none, so the other
    // gets the device left over. Handing devices out in list order would swap the two.
    fake_input().devices = {fake_pad("aaaa", 10), fake_pad("bbbb", 11)};
    g_players[0].kind = g_players[1].kind = PLAYER_CONTROLLER;
    std::strcpy(g_players[0].guid, "bbbb");
    g_players[1].mode = 2;
    refresh_player_devices();
    EXPECT_EQ(g_players[0].controller, fake_handle(1));
    EXPECT_EQ(g_players[0].instance_id, 11);
    EXPECT_EQ(g_players[1].controller, fake_handle(0));
    EXPECT_STREQ(g_players[1].guid, "aaaa");  // the opened controller's GUID is kept
    EXPECT_TRUE(sio_get_pad_connected(0) && sio_get_pad_connected(1));
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    EXPECT_EQ(sio_get_pad_analog(1), 0);

    // A refresh keeps open controllers; a player switched off closes its own.
    g_players[1].kind = PLAYER_NONE;
    g_players[1].rumble_large = 9;
    refresh_player_devices();
    EXPECT_EQ(g_players[0].controller, fake_handle(1));
    EXPECT_EQ(g_players[1].controller, nullptr);
    EXPECT_EQ(g_players[1].instance_id, -1);
    EXPECT_FALSE(fake_input().devices[0].open);
    EXPECT_EQ(fake_input().devices[0].rumbles, std::vector<uint32_t>{0});  // motors stopped first
    EXPECT_EQ(g_players[1].rumble_large, 0);
    EXPECT_FALSE(sio_get_pad_connected(1));
}

TEST_F(PadSamplingTest, RefreshSkipsNonControllersTakenAndFailingDevices) {
    fake_input().devices = {fake_pad("aaaa", 10), fake_pad("bbbb", 11), fake_pad("cccc", 12)};
    fake_input().devices[0].game_controller = false;
    fake_input().devices[1].fails_to_open = true;
    g_players[0].kind = g_players[1].kind = PLAYER_CONTROLLER;
    // Device 0 is passed over as no game controller. A device that fails to open isn't replaced by
    // the next one, so "cccc" stays unused although it would open; a later refresh tries again.
    refresh_player_devices();
    EXPECT_EQ(g_players[0].controller, nullptr);  // the first considered device failed: no retry
    EXPECT_EQ(g_players[1].controller, nullptr);
    fake_input().devices[1].fails_to_open = false;
    refresh_player_devices();
    EXPECT_EQ(g_players[0].controller, fake_handle(1));
    EXPECT_EQ(g_players[1].controller, fake_handle(2));
}

TEST_F(PadSamplingTest, KeyboardPlayerIsADigitalPadAndNetplaySkipsPortSetup) {
    g_players[0].kind = PLAYER_KEYBOARD;
    refresh_player_devices();
    EXPECT_TRUE(sio_get_pad_connected(0));
    // The player's mode is still 1 from SetUp(), yet a keyboard makes the port digital.
    EXPECT_EQ(sio_get_pad_analog(0), 0);
    EXPECT_FALSE(sio_get_pad_connected(1));

    // With netplay on, the refresh leaves the ports alone: slot 1 has a keyboard player now but
    // stays disconnected.
    fake_state().netplay_active = 1;
    g_players[1].kind = PLAYER_KEYBOARD;
    refresh_player_devices();
    EXPECT_FALSE(sio_get_pad_connected(1));
}

TEST_F(PadSamplingTest, ControllerModesShapeWordAndSticks) {
    FakePadDevice& pad = controller_player(0, 2);
    pad.axes[1] = -32768;  // left stick up
    sample();
    Noted n = noted(0);
    EXPECT_EQ(n.word, 0xFFEF);  // digital: the stick presses Up
    EXPECT_EQ(n.sticks, 0x80808080u);
    EXPECT_EQ(n.analog, 0);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFEFu);

    // The mode is read when sampling, so the change needs no refresh.
    g_players[0].mode = 1;
    sample();
    n = noted(0);
    EXPECT_EQ(n.word, 0xFFFF);  // analog: the stick moves LY only
    EXPECT_EQ(n.sticks, 0x80008080u);
    EXPECT_EQ(n.analog, 1);
    uint8_t st[4];
    sio_get_pad_sticks(0, st);
    EXPECT_EQ(st[1], 0x00);
}

TEST_F(PadSamplingTest, KeyboardBindingsAddToAControllerPlayer) {
    FakePadDevice& pad = controller_player(0, 1);
    pad.buttons[1] = true;                  // B -> Circle
    fake_input().keys[27] = 1;              // X key -> Cross
    fake_input().keys[SDL_SCANCODE_LEFT] = 1;  // ls_left key -> LX 0
    sample();
    Noted n = noted(0);
    // Circle (0x2000) comes from the pad, Cross (0x4000) and Left (0x0080) from the keyboard,
    // which together leave 0x9F7F. The Left key also pulls LX to 0 through its stick binding.
    EXPECT_EQ(n.word, 0xFFFF & ~0x2000 & ~0x4000 & ~0x0080);
    EXPECT_EQ(n.sticks >> 24, 0x00u);
}

TEST_F(PadSamplingTest, EmptySlotIsSkippedAndKeepsItsState) {
    g_players[0].kind = PLAYER_KEYBOARD;
    // A marker: had the sampler written to the empty slot, 0x1234 would be gone.
    sio_set_pad_state_slot(1, 0x1234);
    fake_input().keys[SDL_SCANCODE_UP] = 1;
    sample();
    EXPECT_EQ(noted(0).word, 0xFFEF);
    EXPECT_EQ(noted(0).analog, 0);
    EXPECT_EQ(noted(1).calls, 0);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0x1234u);

    g_offline_pad_count = 0;  // clamped to one pad
    g_players[1].kind = PLAYER_KEYBOARD;
    sample();
    EXPECT_EQ(noted(0).calls, 1);
    EXPECT_EQ(noted(1).calls, 0);
}

TEST_F(PadSamplingTest, DigitalStickMapGivesFullDeflections) {
    // One button among the sources makes the whole left stick digital, its other directions
    // included: 20000 on axis 0 gives 0xFF, where a proportional stick would stop well short of
    // it. The right stick keeps its own mode.
    load_map("[mapping]\nls_up = lefty-, dpup\n");
    FakePadDevice& pad = controller_player(0, 1);
    pad.buttons[11] = true;  // d-pad up: Up and, through ls_up, LY 0
    pad.axes[0] = 20000;     // left stick right: ls_right is still its axis, but the stick is digital now
    uint8_t st[4];
    pad_sticks_for(g_players[0], st);
    EXPECT_EQ(st[0], 0xFF);
    EXPECT_EQ(st[1], 0x00);
    EXPECT_EQ(st[2], 0x80);

    load_map("[mapping]\nrs_left = x\nrs_right = y\nrs_up = a\nrs_down = b\n");
    pad.buttons[2] = pad.buttons[3] = pad.buttons[0] = pad.buttons[1] = true;
    pad_sticks_for(g_players[0], st);
    EXPECT_EQ(st[2], 0xFF);  // right beats left
    EXPECT_EQ(st[3], 0xFF);  // down beats up
}

TEST_F(PadSamplingTest, SaveStateGuardHoldsInputBack) {
    g_players[0].kind = PLAYER_KEYBOARD;
    fake_input().keys[SDL_SCANCODE_X] = 1;
    // Both limits are absolute times. Up to the first, input is held back in any case; between the
    // two it is held back while something is still pressed. A sample with nothing pressed, or
    // reaching the second limit, ends the guard.
    g_savestate_input_guard_min_until = fake_input().now + 90;
    g_savestate_input_guard_max_until = fake_input().now + 700;

    sample();  // before the minimum: held back whatever is held
    EXPECT_EQ(noted(0).word, 0xFFFF);
    EXPECT_EQ(noted(0).analog, 0);  // the pad type still goes out

    fake_input().now += 100;
    sample();  // a binding of player 1 is still held
    EXPECT_EQ(noted(0).word, 0xFFFF);

    fake_input().keys[SDL_SCANCODE_X] = 0;
    fake_input().keys[SDL_SCANCODE_RETURN] = 1;  // Return is Start, also held back
    sample();
    EXPECT_EQ(noted(0).word, 0xFFFF);

    fake_input().keys[SDL_SCANCODE_RETURN] = 0;
    sample();
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    fake_input().keys[SDL_SCANCODE_X] = 1;
    sample();
    EXPECT_EQ(noted(0).word, 0xBFFF);
}

TEST_F(PadSamplingTest, SaveStateGuardEndsAtItsMaximum) {
    FakePadDevice& pad = controller_player(0, 1);
    pad.buttons[0] = true;
    g_savestate_input_guard_min_until = fake_input().now + 90;
    g_savestate_input_guard_max_until = fake_input().now + 700;
    fake_input().now += 200;
    sample();
    EXPECT_EQ(noted(0).word, 0xFFFF);  // a controller button held
    // 200 + 500 = 700, exactly the maximum: reaching the limit is enough to end the guard, and the
    // button, held all along, goes out in the same sample.
    fake_input().now += 500;
    sample();
    EXPECT_EQ(noted(0).word, 0xBFFF);
    EXPECT_EQ(g_savestate_input_guard_min_until, 0u);
}

// The policy is a plain function pointer that carries no state, so query and answer travel through
// these globals. The query is copied so that it can be checked after the call has returned.
ControllerPolicyQuery s_query;
uint32_t s_answer;
uint32_t record_policy(const ControllerPolicyQuery* q) {
    s_query = *q;
    return s_answer;
}

TEST_F(PadSamplingTest, PolicyCallbackDecidesTheMode) {
    FakePadDevice& pad = controller_player(0, 1);
    // The second field is the mode a refresh gives the port before the callback has been asked. It
    // wins over the player's own mode 1, so the port becomes digital.
    g_mod_controller_policy[0] = {record_policy, 2, 0};
    refresh_player_devices();
    EXPECT_EQ(sio_get_pad_analog(0), 0);  // the policy's refresh mode

    pad.axes[1] = -32768;
    pad.buttons[13] = true;  // d-pad left
    s_answer = 2;
    sample();
    EXPECT_EQ(s_query.size, 48u);
    // The query counts the player from 1 but the slot from 0. The mode it proposes is the player's
    // own 1, not the refresh mode 2.
    EXPECT_EQ(s_query.player, 1u);
    EXPECT_EQ(s_query.slot, 0u);
    EXPECT_EQ(s_query.proposed_mode, 1u);
    EXPECT_EQ(s_query.stick_moved, 1u);
    EXPECT_EQ(s_query.dpad_pressed, 1u);
    EXPECT_EQ(s_query.ly, 0u);
    EXPECT_EQ(noted(0).analog, 0);
    EXPECT_EQ(noted(0).word, 0xFF6F);  // digital: stick Up and d-pad Left

    s_answer = 7;  // invalid: the proposed mode stays
    testing::internal::CaptureStderr();
    sample();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("policy returned invalid mode 7 (player 1)"),
              std::string::npos);
    EXPECT_EQ(noted(0).analog, 1);
}

TEST_F(PadSamplingTest, KeyboardPlayerPolicySeesKeyboardDpadAndSticks) {
    g_players[0].kind = PLAYER_KEYBOARD;
    g_mod_controller_policy[0] = {record_policy, 1, 1};
    fake_input().keys[SDL_SCANCODE_RIGHT] = 1;
    s_answer = 1;
    sample();
    // A keyboard player is proposed as digital although its mode is 1. The answer 1 overrules
    // that, so the stick binding of the Right key shows up as LX 0xFF.
    EXPECT_EQ(s_query.proposed_mode, 2u);
    EXPECT_EQ(s_query.dpad_pressed, 1u);
    EXPECT_EQ(s_query.lx, 0xFFu);
    EXPECT_EQ(noted(0).analog, 1);
    EXPECT_EQ(noted(0).sticks, 0xFF808080u);
}

TEST_F(PadSamplingTest, OverrideFeedsPadZero) {
    struct Case {
        int kind, mode;
        uint16_t word;
        int analog;
        uint32_t sticks;
    };
    // An analog controller player gets the d-pad bits as full stick deflections too: 0xFFDF has
    // 0x0020 (Right) cleared, so LX is 0xFF. Digital players get centred sticks. No device is open
    // here, so kind and mode alone decide.
    const Case cases[] = {
        {PLAYER_KEYBOARD, 1, 0xFFDF, 0, 0x80808080u},    // keyboard: digital
        {PLAYER_CONTROLLER, 1, 0xFFDF, 1, 0xFF808080u},  // Right -> LX 0xFF
        {PLAYER_CONTROLLER, 1, 0xFF6F, 1, 0x00008080u},  // Left and Up
        {PLAYER_CONTROLLER, 2, 0xFFDF, 0, 0x80808080u},
    };
    for (const Case& c : cases) {
        g_players[0].kind = c.kind;
        g_players[0].mode = c.mode;
        spy_clear();
        apply_input_override_to_sio(c.word);
        EXPECT_EQ(sio_get_pad_buttons_slot(0), c.word);
        EXPECT_EQ(noted(0).analog, c.analog) << c.kind << "/" << c.mode;
        EXPECT_EQ(noted(0).sticks, c.sticks) << c.kind << "/" << c.mode;
    }
}

TEST_F(PadSamplingTest, NetplayCaptureTakesOnlyTheOwnDevice) {
    PsxNetPad out;
    EXPECT_EQ(capture_pad_slot_exclusive(0, nullptr, 0), 0);
    // Returns 0 but still fills the result, with no button pressed and valid at 0.
    EXPECT_EQ(capture_pad_slot_exclusive(1, &out, 1), 0);  // nobody on slot 1
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.valid, 0);

    FakePadDevice& pad = controller_player(0, 1);
    pad.axes[0] = 32767;
    fake_input().keys[SDL_SCANCODE_X] = 1;  // keyboard is not merged
    ASSERT_EQ(capture_pad_slot_exclusive(0, &out, 0), 1);
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.lx, 0xFF);
    EXPECT_EQ(out.analog, 1);
    EXPECT_EQ(out.valid, 1);
}

TEST_F(PadSamplingTest, StartDiagnosticsReportTheSampledWord) {
    g_players[0].kind = PLAYER_KEYBOARD;
    fake_state().start_consumer_enabled = 1;
    fake_state().start_bisect_enabled = 1;
    fake_state().start_consumer_frame = 42;
    fake_input().keys[SDL_SCANCODE_RETURN] = 1;
    sample();
    // Asserted before the loop, which would pass without checking anything if neither call had
    // been recorded.
    ASSERT_EQ(spy_count("psx_start_consumer_note"), 1u);
    ASSERT_EQ(spy_count("psx_start_bisect_log"), 1u);
    for (const SpyCall& c : spy_log()) {
        if (c.fn == "psx_start_consumer_note") {
            EXPECT_EQ(c.a[1], 42u);
        }
        if (c.fn == "psx_start_bisect_log") {
            EXPECT_EQ(c.a[0], 42u);
            EXPECT_EQ(c.a[2], 1u);  // Start pressed in the captured word
            EXPECT_EQ(c.a[4], 1u);  // and in the serial port's pad state
        }
    }
}

// Adds nothing to the fixture but a suite name of its own, by which a test filter can run it
// separately.
class PadSamplingDevInputEnv : public PadSamplingTest {};

TEST_F(PadSamplingDevInputEnv, AnyControllerDrivesPadOne) {
    fake_input().devices = {fake_pad("aaaa", 10), fake_pad("bbbb", 11)};
    refresh_player_devices();
    EXPECT_TRUE(sio_get_pad_connected(0));  // port 0 is connected without a player
    EXPECT_FALSE(sio_get_pad_connected(1));
    fake_input().devices[0].buttons[0] = true;
    fake_input().devices[1].axes[2] = 32767;
    sample();
    // Two devices are merged into one pad: Cross comes from the first, and RX, the third byte from
    // the top, from the second.
    EXPECT_EQ(noted(0).word, 0xBFFF);
    EXPECT_EQ(noted(0).sticks, 0x8080FF80u);
    EXPECT_EQ(noted(0).analog, 1);
    // Sampling runs once per VBlank, so the second sample has to reuse the handles instead of
    // opening the devices again.
    const int opens = fake_input().opens;
    sample();
    EXPECT_EQ(fake_input().opens, opens);  // found again by instance id
}

}  // namespace
