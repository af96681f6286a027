/*
 * Records guest loads and stores into a log, replays a second run against it, and checks that the
 * first access to differ is reported with its kind, pc, address and both values. It then tests who
 * may open the log, overflow and suppression, and the block and function verifiers, which turn on
 * the same recording mode from leader, entry and exit hooks. The mode, the frame counter and the
 * verifiers' counts are shared by the whole process, so each test has to close what it opens, and
 * the order of the tests matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/psx_cycles.h"
#include "core/psx_inline.h"
#include "exec/ls_shadow.h"
#include "tests/core/bus_fixture.h"

namespace {

constexpr uint32_t A = 0x80010000, B = 0x80010004;

class LsShadowTest : public BusTest {
protected:
    // The recorded side: a store, a word load and a halfword load.
    void record_run() {
        // A failed ASSERT here only leaves record_run; the calling test still goes on.
        ASSERT_EQ(ls_shadow_record_begin(), 1);
        psx_write_word(A, 4);
        EXPECT_EQ(psx_read_word(B), 0x11223344u);
        EXPECT_EQ(psx_read_half(B), 0x3344u);
        uint32_t count = 0;
        int exc = -1;
        ASSERT_EQ(ls_shadow_record_end(&count, &exc), 1);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(exc, 0);
    }
    void SetUp() override {
        BusTest::SetUp();
        // Stored before any recording begins, so it is not one of the three logged accesses. Guest
        // memory is little-endian, so the halfword at B is 0x3344.
        psx_write_word(B, 0x11223344u);
    }
    // Some tests end with a recording still open, and the mode would otherwise carry over into the
    // next test.
    void TearDown() override { ls_shadow_abort(); }
};

TEST_F(LsShadowTest, ReplayOfTheSameAccessesConsumesTheLogAndLeavesMemoryAlone) {
    record_run();
    // A now differs from the recorded 4, so the final read of A shows whether the replayed store
    // reached memory.
    psx_write_word(A, 0);
    psx_write_word(B, 0xDEAD);  // replayed reads answer from the log, not memory
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(g_ls_replay_active, 1);
    EXPECT_NE(g_psx_cyc_unusual, 0);  // charges inside generated code are not plain while it runs
    psx_write_word(A, 4);
    EXPECT_EQ(psx_read_word(B), 0x11223344u);
    EXPECT_EQ(psx_read_half(B), 0x3344u);
    // kind starts at 9, a value the test does not expect, so the 0 checked below must have been
    // written by the call.
    uint32_t consumed = 0, kind = 9;
    EXPECT_EQ(ls_shadow_replay_end(&consumed, &kind, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(consumed, 3u);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(g_ls_mode, 0);
    EXPECT_EQ(g_ls_replay_active, 0);
    EXPECT_EQ(g_psx_cyc_unusual, 0);
    EXPECT_EQ(psx_read_word(A), 0u);  // the replayed store was not performed
}

struct Divergent {
    const char* name;
    void (*replay)();
    uint32_t kind, addr, expected, actual;
};

// expected holds the replay's side and actual the log's: storing 5 where 4 was logged gives 5 and
// 4, and storing at A + 8 gives A + 8 and A. In the two read rows both fields are addresses and
// agree, so only kind shows what went wrong.
const Divergent k_divergent[] = {
    {"write of another value", [] { psx_write_word(A, 5); }, LS_MISMATCH_WRITE_VAL, A, 5, 4},
    {"write elsewhere", [] { psx_write_word(A + 8, 4); }, LS_MISMATCH_WRITE_ADDR, A + 8, A + 8, A},
    {"read in place of the write", [] { (void)psx_read_word(A); }, LS_MISMATCH_READ, A, A, A},
    {"narrower read", [] {
         // This store matches the first entry, so the halfword read meets the logged word load:
         // same address, other width.
         psx_write_word(A, 4);
         EXPECT_EQ(psx_read_half(B), 0u);  // a mismatched read answers 0
     },
     LS_MISMATCH_READ, B, B, B},
};

TEST_F(LsShadowTest, ADivergentReplayIsReportedWithItsKind) {
    for (const Divergent& c : k_divergent) {
        SCOPED_TRACE(c.name);
        record_run();
        ASSERT_EQ(ls_shadow_replay_begin(), 1);
        // The report returns this pc, so it has to be set before the replay runs.
        ls_set_cur_pc(0x80012340);
        c.replay();
        uint32_t consumed = 0, kind = 0, pc = 0, addr = 0, exp = 0, act = 0;
        EXPECT_EQ(ls_shadow_replay_end(&consumed, &kind, &pc, &addr, &exp, &act), 0);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(pc, 0x80012340u);
        EXPECT_EQ(addr, c.addr);
        EXPECT_EQ(exp, c.expected);
        EXPECT_EQ(act, c.actual);
    }
}

TEST_F(LsShadowTest, ShortOrLongReplaysFail) {
    record_run();
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_write_word(A, 4);
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);  // entries left

    // A failed replay leaves the log in place, so it can be replayed from its first entry without
    // recording again.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_write_word(A, 4);
    psx_read_word(B);
    psx_read_half(B);
    EXPECT_EQ(psx_read_word(B), 0u);  // past the end
    uint32_t kind = 9;
    EXPECT_EQ(ls_shadow_replay_end(nullptr, &kind, nullptr, nullptr, nullptr, nullptr), 0);
    // Running past the end fails without a mismatch kind, so a caller must test the return value
    // and not kind alone.
    EXPECT_EQ(kind, 0u);
}

TEST_F(LsShadowTest, OwnershipAndExceptions) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // The refused calls do not disturb the open recording, which still ends normally below.
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ls_note_exception_entry();
    int exc = 0;
    EXPECT_EQ(ls_shadow_record_end(nullptr, &exc), 1);
    // An exception does not make the recording fail; it is only passed on through exc, for the
    // caller to judge.
    EXPECT_EQ(exc, 1);
    EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);  // not the owner any more

    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_shadow_abort();
    EXPECT_EQ(g_ls_mode, 0);
    EXPECT_EQ(ls_shadow_record_begin(), 1);
}

TEST_F(LsShadowTest, TheLogOverflowsAtItsCapacity) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // Exactly LS_TRACE_CAP loads fill the log without overflow; the flag rises on the next access.
    for (uint32_t i = 0; i < LS_TRACE_CAP; ++i) psx_read_word(B);
    EXPECT_EQ(ls_trace_overflowed(), 0);
    psx_write_word(A, 1);
    EXPECT_EQ(ls_trace_overflowed(), 1);
    EXPECT_EQ(ls_trace_count(), LS_TRACE_CAP);
    // The last entry is still a load: the store that did not fit was dropped and overwrote
    // nothing.
    EXPECT_EQ(ls_trace_entry(LS_TRACE_CAP - 1)->dir, 0);
    EXPECT_EQ(psx_read_word(A), 1u);  // recording still performs the access
    EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

TEST_F(LsShadowTest, SuppressionKeepsAccessesOutOfTheLog) {
    // An end without a begin must leave the count at 0. At -1, the next begin would only bring it
    // back to 0 and the load after it would be logged.
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_suppress_begin();
    psx_read_word(B);
    ls_suppress_end();
    psx_read_word(B);
    EXPECT_EQ(ls_trace_count(), 1u);
}

// The per-function verifier around generated functions entered from interpreted code.
TEST_F(LsShadowTest, FunctionVerifierCountsSegmentsItCannotCheck) {
    CPUState ctx{};
    char json[4096];
    ls_func_set_window(0, 100);
    ls_func_enter(0x80010000, &ctx);  // the leader hook never runs
    ls_func_exit(0x80010000, &ctx, 1);
    ls_func_enter(0x80010000, &ctx);
    ls_func_exit(0x80020000, &ctx, 1);  // another function returned
    ls_func_enter(0x00000500, &ctx);    // kernel code is not checked
    // Nothing here can run the function a second time for comparison, so the segment is only
    // recorded; it still counts under segments_checked.
    ls_func_set_record_only(1);
    ls_func_enter(0x80010000, &ctx);
    ls_at_leader(0x80010000, &ctx);
    EXPECT_EQ(g_ls_mode, 1);
    psx_read_word(B);
    ls_func_exit(0x80010000, &ctx, 1);
    EXPECT_EQ(g_ls_mode, 0);
    EXPECT_EQ(ls_trace_count(), 1u);
    ASSERT_GT(ls_get_func_json(json, sizeof json), 0u);
    std::string s = json;
    // The counts are exact and add up over the process, so a function segment added to an earlier
    // test would break them.
    for (const char* part : {"\"found\":0", "\"kind\":\"none\"", "\"entry\":\"0x", "\"segments_checked\":1",
                             "\"skipped_unhandled\":1", "\"skipped_conflict\":1", "\"skipped_disabled\":1",
                             "\"window\":[0,100]", "\"trace\":[]}"})
        EXPECT_NE(s.find(part), std::string::npos) << part << " in " << s;
}

TEST_F(LsShadowTest, BlockVerifierRecordsBetweenLeadersInItsWindow) {
    CPUState ctx{};
    char json[256];
    ls_at_leader(0x80010000, &ctx);  // no window: nothing
    EXPECT_EQ(g_ls_mode, 0);
    ls_set_window(3, 5);
    ls_set_record_only(1);
    ls_at_leader(0x80010000, &ctx);  // frame 0 lies outside
    EXPECT_EQ(g_ls_mode, 0);
    s_frame_count = 4;
    ls_at_leader(0x80010000, &ctx);
    EXPECT_EQ(g_ls_mode, 1);
    ls_at_leader(0x80010010, &ctx);  // checked (record only) and the next block starts
    EXPECT_EQ(g_ls_mode, 1);
    ASSERT_GT(ls_get_diverge_json(json, sizeof json), 0u);
    EXPECT_NE(std::string(json).find("\"blocks_checked\":1"), std::string::npos) << json;
    s_frame_count = 6;
    ls_at_leader(0x80010020, &ctx);  // leaving the window drops the recording
    EXPECT_EQ(g_ls_mode, 0);
    // The next test opens windows that begin at frame 0 and relies on this value.
    s_frame_count = 0;
}

// Runs last: the verifiers' counters are not reset between tests.
// Generated code loads through its inline RAM path; whichever recording starts
// must send those loads to the log.
TEST_F(LsShadowTest, GeneratedLoadsAreLoggedWhicheverRecordingRuns) {
    // One way to start and stop a recording; the captureless lambdas get the CPU state as an
    // argument because the verifiers' hooks need it.
    struct Recording {
        const char* what;
        void (*begin)(CPUState&);
        void (*end)(CPUState&);
    };
    const Recording recordings[] = {
        {"shadow", [](CPUState&) { ASSERT_EQ(ls_shadow_record_begin(), 1); },
         [](CPUState&) { ls_shadow_record_end(nullptr, nullptr); }},
        {"block verifier",
         [](CPUState& c) {
             ls_set_window(0, 5);
             ls_set_record_only(1);
             ls_at_leader(0x80010000, &c);
         },
         [](CPUState& c) {
             s_frame_count = 6;  // leaving the window drops the recording
             ls_at_leader(0x80010010, &c);
             s_frame_count = 0;
             // Left open, this window would still cover frame 0 when the function verifier's begin
             // calls ls_at_leader, and the block verifier could answer that call too.
             ls_set_window(0, 0);
         }},
        {"function verifier",
         [](CPUState& c) {
             ls_func_set_window(0, 100);
             ls_func_set_record_only(1);
             ls_func_enter(0x80010000, &c);
             ls_at_leader(0x80010000, &c);
         },
         [](CPUState& c) {
             ls_func_exit(0x80010000, &c, 1);
             ls_func_set_window(0, 0);
         }},
    };
    ASSERT_EQ(psx_load_delay_enabled(), 1);  // read, so RAM loads outside a recording are plain
    for (const Recording& r : recordings) {
        CPUState ctx{};
        r.begin(ctx);
        ASSERT_EQ(g_ls_mode, 1) << r.what;
        EXPECT_EQ(psx_cyc_load_word(&ctx, B, 2, 0), 0x11223344u) << r.what;
        EXPECT_EQ(psx_cyc_load_half(&ctx, B, 3, 0), 0x3344u) << r.what;
        // The values alone prove little, since a plain RAM load returns them as well; the count of
        // 2 shows that both loads went through the log.
        EXPECT_EQ(ls_trace_count(), 2u) << r.what;
        r.end(ctx);
        EXPECT_EQ(g_ls_mode, 0) << r.what;
    }
}

}  // namespace
