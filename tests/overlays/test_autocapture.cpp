/*
 * Drives the automatic capture policy tick by tick against a scripted compile provider and checks
 * when it snapshots, when it asks for compilation and when it holds back. A test raises the
 * activity counters and moves the frame with tick_after, lets the writer finish in
 * wait_for_writer, and then needs one more tick, in which the policy joins the writer and decides
 * about a request. The frame and the activity counters run on from test to test, while the fixture
 * renews the script, the evidence and the capture path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame_counters.h"
#include "overlays/code_provider.h"
#include "platform/host_clock.h"
#include "tests/overlays/capture_fixture.h"
#include "tests/platform/thread_hold.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/temp_dir.h"

namespace {

// The answers a test wants from the provider, and the frame of each request, so that tests can
// check both how often and how far apart it was asked.
struct ScriptedProvider {
    int accept = 1;
    int busy = 0;
    std::vector<uint64_t> request_frames;
};
ScriptedProvider g_script;

// The frame is noted before the answer is given, so a refused request is logged as well.
int provider_request() {
    g_script.request_frames.push_back(s_frame_count);
    return g_script.accept;
}
int provider_busy() { return g_script.busy; }
CodeProvider g_provider{"scripted", nullptr, provider_request, provider_busy, nullptr};

// Frames only grow across the tests of this file: the policy keeps its schedule.
uint64_t g_frame = 100000;

// As the tests use it, 0 means no write is under way, 1 that the writer is working and 2 that its
// result waits for the next tick. The start value -1 is none of these, so a getter that wrote
// nothing would not pass for a state.
int write_state() {
    int state = -1;
    overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
    return state;
}

// Polls for at most 4000 * 5 ms = 20 s. The state stays at 2 until a tick joins the writer, so the
// end of the write cannot be missed between two polls.
void wait_for_writer() {
    for (int i = 0; i < 4000 && write_state() == 1; ++i) platform_sleep_ms(5);
    ASSERT_EQ(write_state(), 2);
}

// Ticks at `frames` frames after the last tick, with the given new interpreter activity.
void tick_after(uint64_t frames, uint64_t dispatches = 0, uint64_t insns = 0) {
    // Frame and counters are set before the tick because the policy reads them there. The counters
    // are running totals that are added to, and the policy sees the difference: 127 more
    // dispatches read back as a growth of 127.
    g_frame += frames;
    s_frame_count = g_frame;
    g_dirty_window_dispatches += dispatches;
    g_dirty_ram_insns_run += insns;
    overlay_autocapture_tick();
}

class Autocapture : public ::testing::Test {
protected:
    void SetUp() override {
        g_script = ScriptedProvider{};
        fake_overlays().provider = &g_provider;
        ASSERT_EQ(overlay_capture_set_path(dir.file("overlay_captures.json").c_str()), 1);
        clear_evidence();
        start_capture();
        overlay_autocapture_set_enabled(1);
    }
    void TearDown() override {
        // The policy is stopped before the other writers are waited for, and both happen while dir
        // still exists, as members are destroyed only after TearDown.
        overlay_autocapture_shutdown();
        overlay_capture_wait_pending();
        overlay_autocapture_set_enabled(0);
    }
    TempDir dir;
};

}  // namespace

TEST_F(Autocapture, SnapshotsNeedNewCodeAnIdleDriveAndThenAskForCompilation) {
    tick_after(1000);  // settle the activity baseline
    tick_after(120, 127, 99999);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    EXPECT_EQ(write_state(), 0) << "not enough new code ran";
    uint64_t growth = 0;
    overlay_autocapture_get_status(nullptr, nullptr, &growth);
    EXPECT_EQ(growth, 127u);
    EXPECT_EQ(overlay_autocapture_last_insns_delta(), 99999u);

    fake_disc().load_in_progress = 1;
    // 128 dispatches are enough to trigger a snapshot two ticks further on; here the streaming
    // load alone holds it back.
    tick_after(120, 128);
    EXPECT_EQ(write_state(), 0) << "a load is still streaming";
    fake_disc().load_in_progress = 0;

    mark_executed(0x30000);
    tick_after(120, 128);
    EXPECT_NE(write_state(), 0);
    // The bitmap has one bit per 4-byte word, so one byte covers 32 bytes of RAM, hence the shift
    // by 5. It is cleared when the snapshot is taken, not when the write ends.
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x30000 >> 5], 0) << "a new evidence epoch began";
    wait_for_writer();
    tick_after(1);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    uint32_t accepted = 0;
    overlay_autocapture_get_status(nullptr, &accepted, nullptr);
    EXPECT_EQ(accepted, 1u);
    EXPECT_EQ(g_script.request_frames.size(), 1u);
    EXPECT_NE(read_file(dir.file("overlay_captures.json")).find("0x80030000"), std::string::npos);
}

TEST_F(Autocapture, TheSameCaptureWithNothingNewLoadedBacksOffUntilCapped) {
    // First an accepted request for some evidence ...
    tick_after(1000);
    mark_executed(0x40000);
    tick_after(120, 128);
    wait_for_writer();
    tick_after(1);
    ASSERT_EQ(g_script.request_frames.size(), 1u);

    // ... then identical snapshots: each one is futile and doubles the wait,
    // counted from the tick that found it futile.
    uint32_t expected_backoff = 1;
    for (int round = 0; round < 7; ++round) {
        // Round 0 counts 300 frames from the snapshot, which came one tick before the join, hence
        // 299. Later rounds count from the join: round 1 waits 2 * 300 = 600 frames, so the tick
        // after 599 is still too early. The last round waits 64 * 300 = 19200.
        const uint64_t wait = round == 0 ? 299 : expected_backoff * 300;
        mark_executed(0x40000);
        tick_after(wait - 1, 128);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "none") << "round " << round;
        EXPECT_EQ(write_state(), 0) << "round " << round << ": too early";
        tick_after(120, 128);
        ASSERT_NE(write_state(), 0) << "round " << round;
        wait_for_writer();
        tick_after(1);
        expected_backoff = expected_backoff * 2 > 64 ? 64 : expected_backoff * 2;
        uint32_t backoff = 0, futile = 0;
        overlay_autocapture_get_futility(&backoff, &futile);
        EXPECT_EQ(backoff, expected_backoff) << "round " << round;
        EXPECT_EQ(futile, static_cast<uint32_t>(round + 1));
    }
    EXPECT_EQ(g_script.request_frames.size(), 1u) << "futile captures are never sent";

    // A new valid candidate makes the same capture worth compiling again.
    fake_overlays().registered_count = 3;
    mark_executed(0x40000);
    // Waits out the full capped interval, since the back-off is still 64 until this capture is
    // judged.
    tick_after(64 * 300, 128);
    wait_for_writer();
    tick_after(1);
    uint32_t backoff = 0;
    overlay_autocapture_get_futility(&backoff, nullptr);
    EXPECT_EQ(backoff, 1u);
    EXPECT_EQ(g_script.request_frames.size(), 2u);
}

TEST_F(Autocapture, RefusedRequestsAreRetriedAtGrowingBoundedIntervals) {
    g_script.accept = 0;
    // More than the longest wait of 64 * 300 = 19200 frames, so a schedule left by another test
    // cannot hold back this snapshot.
    tick_after(20000);
    mark_executed(0x50000);
    tick_after(120, 128);
    wait_for_writer();
    tick_after(1);
    // Steps of one frame let each retry happen on its exact frame. The twelve intervals checked
    // below add up to 450 frames, so 700 ticks hold them all.
    for (int i = 0; i < 700; ++i) tick_after(1);
    const std::vector<uint64_t>& frames = g_script.request_frames;
    ASSERT_GE(frames.size(), 13u);
    const uint64_t expected[] = {6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 60, 60};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(frames[i + 1] - frames[i], expected[i]) << i;
    int pending = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, nullptr);
    EXPECT_EQ(pending, 1);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");

    // A busy provider is not asked; once free it accepts and the pending capture is gone.
    g_script.busy = 1;
    const size_t asked = frames.size();
    // 61 ticks exceed the longest retry interval of 60, so a retry falls due within them.
    for (int i = 0; i < 61; ++i) tick_after(1);
    EXPECT_EQ(frames.size(), asked);
    g_script.busy = 0;
    g_script.accept = 1;
    for (int i = 0; i < 61; ++i) tick_after(1);
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, nullptr);
    EXPECT_EQ(pending, 0);
}

TEST_F(Autocapture, DisabledPolicyTakesNoSnapshot) {
    overlay_autocapture_set_enabled(0);
    tick_after(20000, 1000, 1000000);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    EXPECT_EQ(write_state(), 0);
    int enabled = 1;
    overlay_autocapture_get_status(&enabled, nullptr, nullptr);
    EXPECT_EQ(enabled, 0);
}

// A stop whose capture writer does not end waits for it only its deadline: the
// writer is named and left with its snapshot, which is freed once it is done.
TEST_F(Autocapture, AStopLeavesAWriterThatDoesNotEndWithinItsDeadline) {
    ThreadHold hold("the overlay capture writer", 6000);
    tick_after(1000);
    mark_executed(0x30000);
    tick_after(120, 128);
    ASSERT_NE(write_state(), 0);
    wait_for_writer();
    testing::internal::CaptureStderr();
    const auto t0 = std::chrono::steady_clock::now();
    overlay_autocapture_shutdown();
    const long long took = ms_since(t0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The bound lies between the 2000 ms deadline and the 6000 given to the hold, so a stop that
    // waited for the thread to end would fail here.
    EXPECT_LT(took, 5000);
    EXPECT_NE(err.find("vandrel: the overlay capture writer has not ended 2000 ms after it was asked to; it is left\n"),
              std::string::npos)
        << err;
    // Left, it is not waited for again, and its job is taken once it is done.
    platform_thread_hold_for_test(nullptr);
    overlay_capture_wait_pending();
    EXPECT_EQ(write_state(), 0);
}
