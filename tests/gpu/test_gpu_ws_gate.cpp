/*
 * Checks when widescreen output gives way to the native 4:3 picture. Signs of gameplay are a word
 * in guest memory, mode flags, GTE projections, sprite tags and polygons that overhang the screen;
 * video playback speaks against it. gpu_ws_present_native_43 weighs them and returns 1 for 4:3.
 * Several signs age in frames and the video judgement is cached per frame, so the tests step the
 * frame counter between questions.
 */
#include <cstdlib>
#include <vector>

#include "tests/gpu/ws_fixture.h"
#include "tests/testkit/fakes.h"

namespace {

// Packs a GP0 vertex, y in the upper half and x in the lower. Cutting each to 11 bits keeps a
// negative coordinate inside its field: x -60 becomes 0x7C4.
uint32_t vtx(int x, int y) { return (static_cast<uint32_t>(y & 0x7FF) << 16) | (static_cast<uint32_t>(x) & 0x7FFu); }

// A flat triangle from x0 to x1.
void triangle(int x0, int x1) {
    for (uint32_t w : {0x20000000u, vtx(x0, 10), vtx(x1, 10), vtx(x0, 40)}) gpu_write_gp0(w);
}

// x -60 is past the left limit of -24, so each triangle counts as one overhanging polygon; four
// make an overhang frame.
void overhanging_triangles(int n) {
    for (int i = 0; i < n; i++) triangle(-60, 100);
}

}  // namespace

class WsGate : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        h_display_x1 = h_display_x2 = 0;
        hres1 = 1;  // 320 pixels
        hres2 = 0;
        // The last argument is the mode: 1 squeezes and 2 draws native wide.
        gpu_ws_configure(16, 9, 0, 0, 1);
    }
};

// A 24-bit display and running video would each force 4:3 in squeeze mode. The spy count shows
// that mode 0 is answered without asking the MDEC.
TEST_F(WsGate, ModeZeroNeverSuspendsAndReadsNothing) {
    widescreen_off();
    ws_last_tag_stamp = -1000;
    gpu_write_gp1(0x08000010u);  // 24-bit display
    fake_devices().mdec_recently_active = 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(ws_native_wide_active(), 0);
    EXPECT_EQ(spy_count("mdec_recently_active"), 0u);
}

// A listed word is not enough: full_2d or game mode must be set too, so 7 with neither gives 4:3.
// A 24-bit display or video overrides an open gate.
TEST_F(WsGate, GameplayStateGateAllowsOnlyItsValues) {
    const uint32_t addr = 0x80010000u;
    const int32_t values[] = {5, 7};
    gpu_ws_set_gameplay_state_gate(addr, values, 2);
    struct {
        uint32_t word;
        int full_2d, game_mode, depth24, mdec;
        int native_43;
    } cases[] = {
        {6, 1, 0, 0, 0, 1}, {7, 1, 0, 0, 0, 0}, {5, 0, 1, 0, 0, 0}, {7, 0, 0, 0, 0, 1},
        {7, 1, 0, 1, 0, 1}, {7, 1, 0, 0, 1, 1},
    };
    uint64_t f = 6000;
    for (const auto& c : cases) {
        frame(++f);  // a fresh video judgement per case
        put_word(addr, c.word);
        gpu_ws_set_full_2d(c.full_2d);
        gpu_ws_set_gte_game_mode(c.game_mode);
        gpu_write_gp1(c.depth24 ? 0x08000011u : 0x08000001u);
        fake_devices().mdec_recently_active = c.mdec;
        EXPECT_EQ(gpu_ws_present_native_43(), c.native_43)
            << "word " << c.word << " full_2d " << c.full_2d << " game " << c.game_mode << " d24 " << c.depth24
            << " mdec " << c.mdec;
    }
}

// Two frames in a row with four overhanging polygons each count as sustained. That holds for 6
// frames after the last one, 101, so 107 is still wide and 108 is not.
TEST_F(WsGate, GameplayStateGateWithSustainedOverhangAlone) {
    const int32_t value = 3;
    gpu_ws_set_gameplay_state_gate(0x80010000u, &value, 1);
    put_word(0x80010000u, 3);
    frame(100);
    overhanging_triangles(4);
    frame(101);
    overhanging_triangles(4);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    frame(107);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    frame(108);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsGate, GteGameModeKeepsWidescreenFor45Frames) {
    gpu_ws_set_gte_game_mode(1);
    frame(300);
    // The stamp is taken at 300: an age of 45 at frame 345 still counts, 46 does not.
    psx_ws_note_gte_project(3);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    frame(345);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    frame(346);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsGate, SpriteTagsNeedSustainedOverhangWithoutGameMode) {
    const uint64_t f = 400;
    frame(f);
    ws_last_tag_stamp = static_cast<int32_t>(f);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "tags but no overhang";

    // Steps back one frame, because the overhang has to show in two consecutive frames, f - 1 and
    // f.
    frame(f - 1);
    overhanging_triangles(4);
    frame(f);
    overhanging_triangles(3);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "three overhanging polygons are not an overhang frame";
    overhanging_triangles(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    for (uint64_t g = f + 1; g <= f + 6; g++) {
        frame(g);
        // Renewing the tag leaves the overhang, last seen in f, as the only sign that can expire;
        // it does so at an age of 7.
        ws_last_tag_stamp = static_cast<int32_t>(g);
        EXPECT_EQ(gpu_ws_present_native_43(), 0) << "frame f+" << g - f;
    }
    frame(f + 7);
    ws_last_tag_stamp = static_cast<int32_t>(f + 7);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);

    gpu_ws_set_gte_game_mode(1);  // game mode trusts the tags alone
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    frame(f + 10);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "the last tag is 3 frames old";
}

// For 320 pixels the limits lie 24 beyond each edge, and -24 and 344 themselves are still inside.
// Each packet is sent four times because fewer polygons do not set the stamp, and every case gets
// a frame of its own so that counts do not add up across cases.
TEST_F(WsGate, OverhangLimitsAndVertexLayouts) {
    struct {
        const char* what;
        std::vector<uint32_t> packet;
        bool overhangs;
    } cases[] = {
        {"flat tri -25..10", {0x20000000u, vtx(-25, 0), vtx(10, 0), vtx(0, 9)}, true},
        {"flat tri -24..10", {0x20000000u, vtx(-24, 0), vtx(10, 0), vtx(0, 9)}, false},
        {"flat tri to 344", {0x20000000u, vtx(0, 0), vtx(344, 0), vtx(0, 9)}, false},
        {"flat tri to 345", {0x20000000u, vtx(0, 0), vtx(345, 0), vtx(0, 9)}, true},
        {"flat quad, 4th vertex out", {0x28000000u, vtx(0, 0), vtx(10, 0), vtx(0, 9), vtx(400, 9)}, true},
        {"textured tri: uv words skipped",
         {0x24000000u, vtx(0, 0), 0x7FF, vtx(10, 0), 0x7FF, vtx(0, 9), 0x7FF}, false},
        {"shaded textured quad, 4th vertex out",
         {0x3C000000u, vtx(0, 0), 0, 0x7FF, vtx(10, 0), 0, 0x7FF, vtx(0, 9), 0, 0x7FF, vtx(-30, 9), 0},
         true},
        {"shaded tri: colour words skipped", {0x30000000u, vtx(0, 0), 0x7FF, vtx(10, 0), 0x7FF, vtx(0, 9)}, false},
    };
    uint64_t f = 700;
    for (const auto& c : cases) {
        frame(f += 5);
        for (int i = 0; i < 4; i++)
            for (uint32_t w : c.packet) gpu_write_gp0(w);
        EXPECT_EQ(ws_last_ovh_stamp == static_cast<int32_t>(f), c.overhangs) << c.what;
    }
}

TEST_F(WsGate, OverhangCountOfThePreviousFrameIsKept) {
    frame(800);
    overhanging_triangles(5);
    frame(801);
    overhanging_triangles(1);
    EXPECT_EQ(ws_ovh_prev, 5);
    // Skips 802, which drew nothing, so the previous count must be 0 and not the 1 from frame 801.
    frame(803);
    overhanging_triangles(1);
    EXPECT_EQ(ws_ovh_prev, 0);
}

TEST_F(WsGate, VideoIsJudgedOncePerFrameAndForgottenByAReset) {
    gpu_ws_set_full_2d(1);
    frame(900);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    fake_devices().mdec_recently_active = 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "cached for the frame";
    EXPECT_EQ(spy_count("mdec_recently_active"), 1u);
    EXPECT_EQ(spy_log().back().a[0], 30u) << "video within 30 MDEC periods";
    // GP1 command 0 drops the cached judgement, so the fake's running video is noticed within
    // frame 900.
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "reset forgets the judgement";
    fake_devices().mdec_recently_active = 0;
    frame(901);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_write_gp1(0x08000011u);
    // The judgement of 901 is already cached, so the display change needs a new frame to be seen.
    frame(902);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "24-bit display";
}

// The option, the squeeze mode and an unsuspended picture are all required; after the first 1,
// each step takes one of the last two away.
TEST_F(WsGate, PreciseNclipOnlyWhileSqueezingUnsuspended) {
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0) << "not configured";
    gpu_ws_set_precise_nclip(1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 1);
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0) << "suspended";
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0) << "native wide does not squeeze";
    EXPECT_EQ(ws_native_wide_active(), 1);
    widescreen_off();
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0);
}

TEST_F(WsGate, ForceSwitchIsReadOnceFromTheEnvironment) {
    // A value of 0 does not force widescreen. Were the variable read again, the second query would
    // see 1 and return 0.
    setenv("PSX_WS_FORCE_2D", "0", 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    setenv("PSX_WS_FORCE_2D", "1", 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "read once";
    unsetenv("PSX_WS_FORCE_2D");
}

// Run with PSX_WS_FORCE_2D=1.
using WsGateEnv = WsGate;
// The alias gives this test its own suite name, so it can be picked out for a process started with
// the variable set. The step to frame 1001 is needed for the video to be judged anew.
TEST_F(WsGateEnv, ForceSwitchKeepsWidescreenOnExceptDuringVideo) {
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    frame(1001);
    fake_devices().mdec_recently_active = 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}
