// Netplay configuration, the pad normaliser, and the fixed answers of the
// inert session, lobby and rewind interfaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "state/netplay.h"
#include "state/netplay_inert.h"

namespace {

// Fills the struct with 0x5A bytes first, so a field that psx_netplay_config_defaults leaves unset
// shows up as garbage instead of passing as a lucky zero. The defaults have to run before the
// environment pass, because that pass writes over them and leaves a field alone when its variable
// is not set.
PsxNetplayConfig configured() {
    PsxNetplayConfig c;
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    return c;
}

// The expected values hold only while none of the PSX_NET variables is set in the process.
TEST(NetplayConfig, DefaultsWithoutVariables) {
    PsxNetplayConfig c = configured();
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.local_slot, 0);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay_frames, 2);
    EXPECT_EQ(c.prediction_frames, 4);
    // The OR is zero only if all three reserved fields are zero.
    EXPECT_EQ(c.reserved0 | c.reserved1 | c.reserved2, 0);
    EXPECT_EQ(c.transport, PSX_NET_TRANSPORT_DEFAULT);
    EXPECT_EQ(c.mode, PSX_NET_MODE_DELAY);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind_address, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer_address, "");
    // Both calls must accept a null config and return.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST(NetplayConfig, EnvironmentOverrides) {
    struct Case {
        const char* var;
        const char* value;
        // A pointer to member lets one row format check any int field. The unsigned session id and
        // the address strings do not fit it and are checked after the loop.
        int PsxNetplayConfig::*field;
        int expected;
    };
    // The rows also pin what is not accepted: "Lan" in mixed case and "RB" in capitals fall back
    // to the default, and "0x" leaves force_turn at 0. The -3 for the input player shows that
    // negative values are kept as given, not folded into the default -1.
    const Case cases[] = {
        {"PSX_NETPLAY", "yes", &PsxNetplayConfig::enabled, 1},
        {"PSX_NETPLAY", "0", &PsxNetplayConfig::enabled, 0},
        {"PSX_NETPLAY", "", &PsxNetplayConfig::enabled, 0},
        {"PSX_NET_SLOT", "1", &PsxNetplayConfig::local_slot, 1},
        {"PSX_NET_SLOTS", "4", &PsxNetplayConfig::slots, 4},
        {"PSX_NET_INPUT_PLAYER", "-3", &PsxNetplayConfig::input_player, -3},
        {"PSX_NET_DELAY", "5", &PsxNetplayConfig::delay_frames, 5},
        {"PSX_NET_PREDICTION", "8", &PsxNetplayConfig::prediction_frames, 8},
        {"PSX_NET_FORCE_TURN", "1", &PsxNetplayConfig::force_turn, 1},
        {"PSX_NET_FORCE_TURN", "0x", &PsxNetplayConfig::force_turn, 0},
        {"PSX_NET_TRANSPORT", "ice", &PsxNetplayConfig::transport, PSX_NET_TRANSPORT_ICE},
        {"PSX_NET_TRANSPORT", "LAN", &PsxNetplayConfig::transport, PSX_NET_TRANSPORT_LAN},
        {"PSX_NET_TRANSPORT", "Lan", &PsxNetplayConfig::transport, PSX_NET_TRANSPORT_DEFAULT},
        {"PSX_NET_MODE", "rb", &PsxNetplayConfig::mode, PSX_NET_MODE_ROLLBACK},
        {"PSX_NET_MODE", "rollback", &PsxNetplayConfig::mode, PSX_NET_MODE_ROLLBACK},
        {"PSX_NET_MODE", "RB", &PsxNetplayConfig::mode, PSX_NET_MODE_DELAY},
    };
    // Each row unsets its variable again, so no row sees the value of the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.var) + "=" + c.value);
        setenv(c.var, c.value, 1);
        EXPECT_EQ(configured().*c.field, c.expected);
        unsetenv(c.var);
    }

    // 4000000000 is above the signed 32-bit maximum of 2147483647 but fits in 32 unsigned bits, so
    // a signed parse would fail here.
    setenv("PSX_NET_SESSION_ID", "4000000000", 1);
    setenv("PSX_NET_BIND", std::string(100, 'b').c_str(), 1);
    setenv("PSX_NET_PEER", "10.0.0.2:7777", 1);
    PsxNetplayConfig c = configured();
    EXPECT_EQ(c.session_id, 4000000000u);
    // Of the 100 characters given, 63 are kept and the string is still terminated; the rest is
    // dropped without an error.
    EXPECT_EQ(std::string(c.bind_address), std::string(63, 'b'));
    EXPECT_STREQ(c.peer_address, "10.0.0.2:7777");
    // The mode "delay" puts rollback back; an earlier "enabled" is never cleared.
    c.mode = PSX_NET_MODE_ROLLBACK;
    c.enabled = 1;
    // The config starts at rollback here, so reading back delay proves that the variable was
    // applied and is not just the default.
    setenv("PSX_NET_MODE", "delay-sync", 1);
    setenv("PSX_NETPLAY", "0", 1);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.mode, PSX_NET_MODE_DELAY);
    EXPECT_EQ(c.enabled, 1);
}

TEST(NetplayPad, NormaliserCentresDeadZoneAndDigitalSticks) {
    // With the sixth value 0 the pad counts as digital, and all four axes go to 0x80 however far
    // out they are, 20 and 200 included.
    PsxNetPad digital{0xFFFF, 20, 200, 110, 151, 0, 0};
    psx_netplay_normalize_pad(&digital);
    EXPECT_EQ(digital.valid, 1);
    // Packs the four axes into one word. The cast on ry is needed because 0x80 shifted left by 24
    // does not fit in a signed int.
    EXPECT_EQ(digital.lx | (digital.ly << 8) | (digital.rx << 16) | (uint32_t{digital.ry} << 24), 0x80808080u);

    // On an analog pad only the dead zone is centred: 110 lies 18 from 128 and becomes 0x80, while
    // 104 lies 24 away and is kept.
    PsxNetPad analog{0xFFFF, 20, 200, 110, 104, 1, 0};
    psx_netplay_normalize_pad(&analog);
    EXPECT_EQ(analog.lx, 20);
    EXPECT_EQ(analog.ly, 200);
    EXPECT_EQ(analog.rx, 0x80);
    EXPECT_EQ(analog.ry, 104);
    psx_netplay_normalize_pad(nullptr);
}

TEST(NetplayInert, FixedAnswers) {
    PsxNetplayConfig c = configured();
    // Enabled is set so that the refusal from psx_netplay_start cannot be put down to a disabled
    // config.
    c.enabled = 1;
    EXPECT_EQ(psx_netplay_start(&c), -1);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_local_slot(), -1);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    EXPECT_EQ(psx_netplay_input_delay(), 2);
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500u);
    // Starts at 0 so that the 0xFFFF must come from the call. Buttons are active low, so 0xFFFF
    // means nothing is held.
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF);
    EXPECT_EQ(np_sched_wire_for_sim(77), 77u);
    const char* tag = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(1, 0, 0, 0, &tag), 1);
    EXPECT_STREQ(tag, "stub");
    EXPECT_STREQ(np_sched_admit_stall_tag(), "");
    EXPECT_EQ(psx_lobby_connect("ws://x"), -1);
    EXPECT_STREQ(psx_lobby_game_version(), "dev");
    EXPECT_STREQ(psx_lobby_display_name(), "");
    EXPECT_EQ(psx_lobby_bios_offer()->checksum, 0u);
    // A non-null marker that is never dereferenced; with w and h at 5 it shows that the call
    // clears its outputs even though it returns 0.
    const uint32_t* px = reinterpret_cast<const uint32_t*>(1);
    int w = 5, h = 5;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w + h, 0);
    EXPECT_EQ(psx_rewind_slide(), 0.0);

    char text[8] = "xxxxxxx";
    uint32_t a = 9, b = 9;
    EXPECT_EQ(psx_netplay_diag_snapshot(text, sizeof text, &a, &b), 0);
    EXPECT_STREQ(text, "off");
    EXPECT_EQ(a + b, 0u);
    // Three bytes hold two characters and the terminator, so "off" must be cut to "of".
    char tiny[3];
    psx_netplay_admit_wait_info(tiny, sizeof tiny, &a, &b);
    EXPECT_STREQ(tiny, "of");

    CPUState src{}, dst{};
    src.pc = 0x80001000;
    src.gpr[4] = 44;
    // The registers are copied but pc is zeroed, so two states that differ only in pc give the
    // same copy.
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.pc, 0u);
    EXPECT_EQ(dst.gpr[4], 44u);
}

TEST(NetplayLobby, SessionBiosAndDefaultUrl) {
    // "openbios" needs eight characters and a terminator, so nine bytes is the exact fit. With
    // eight the call fails and leaves the buffer as it was.
    char nine[9];
    EXPECT_EQ(psx_lobby_settle_session_bios(nine, sizeof nine), 0);
    EXPECT_STREQ(nine, "openbios");
    char eight[8] = "keep";
    EXPECT_EQ(psx_lobby_settle_session_bios(eight, sizeof eight), -1);
    EXPECT_STREQ(eight, "keep");
    EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 64), -1);

    EXPECT_EQ(std::string(psx_lobby_default_url()).rfind("ws://", 0), 0u);
    EXPECT_NE(std::string(psx_lobby_default_url()).find(":8765"), std::string::npos);
    // The URL was already asked for above, so this also proves that the variable is read again on
    // a later call.
    setenv("PSX_NET_LOBBY_URL", "ws://lobby.example:9000", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "ws://lobby.example:9000");
}

// The Start-button switches are read once a process: each case runs with its
// environment set (tests/state/CMakeLists.txt).
TEST(StartDiagOffEnv, OnlyExactlyOneSwitchesOn) {
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    EXPECT_EQ(psx_start_bisect_log("sdl", 1, 1, 1, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 0u);
}

TEST(StartDiagConsumerEnv, ConsumerCountsFramesAndPrintsEdges) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
    psx_start_consumer_note(0, 1, 0xFFFF);  // first sample: "-"
    psx_start_consumer_note(0, 1, 0xFFFF);  // same frame, unchanged: silent
    // 0xFFF7 differs from 0xFFFF in bit 3 alone, the Start bit, and a cleared bit means pressed.
    psx_start_consumer_note(0, 1, 0xFFF7);  // pressed
    psx_start_consumer_note(0, 2, 0xFFF7);  // new frame, unchanged: "-"
    psx_start_consumer_note(0, 3, 0xFFFF);  // released
    psx_start_consumer_note(2, 3, 0xFFFF);  // no such slot
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("start-consumer ON"), std::string::npos);
    EXPECT_NE(err.find("n=1 mode=offline sim=1 slot=0 start=0 edge=- buttons=ffff"), std::string::npos);
    EXPECT_NE(err.find("n=2 mode=offline sim=1 slot=0 start=1 edge=\xE2\x86\x93 buttons=fff7"), std::string::npos);
    EXPECT_NE(err.find("n=3 mode=offline sim=2 slot=0 start=1 edge=-"), std::string::npos);
    EXPECT_NE(err.find("n=4 mode=offline sim=3 slot=0 start=0 edge=\xE2\x86\x91"), std::string::npos);
    // Six notes give four lines: the repeated sample and the note for slot 2 print nothing and do
    // not advance n.
    EXPECT_EQ(err.find("n=5"), std::string::npos);
}

TEST(StartDiagBisectEnv, BisectLineMarksPlaceholders) {
    testing::internal::CaptureStderr();
    // A null path prints as "?" and -1 as "na", while the 5 and the 2 are reduced to 1 in the sio
    // and latch fields.
    EXPECT_EQ(psx_start_bisect_log(nullptr, 9, -1, 1, 0, 5, 2, 0, 1), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("start-bisect ON"), std::string::npos);
    EXPECT_NE(err.find("start-bisect n=1 mode=offline path=? wall_ms="), std::string::npos);
    EXPECT_NE(err.find(" sim=9 sdl=na cap=1 deb=0 sio=1 latch=1 tip_hold=0 resim=1\n"), std::string::npos);
}

}  // namespace
