/*
 * Feeds notes to three recorders and reads back what they kept: per-frame counts of dispatch
 * sites, the probe on watched targets, and the ring of calls with their outcomes. The tests move
 * guest time by writing the frame and cycle globals themselves, then compare the JSON text or the
 * ring slots. The recorders' state is global, so the probe fixture sets the watch list and the
 * limits again before each of its tests. A tripped limit ends in a fatal halt, which the fakes
 * turn into an exception the test can catch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/psx_cycles.h"
#include "exec/xprobe.h"
#include "tests/testkit/fakes.h"

namespace {

// The buffer starts zero-filled and is returned through its data pointer, so the string ends at
// the first NUL.
std::string site_json() {
    std::vector<char> buf(1 << 16);
    dirty_ram_re954_json(buf.data(), buf.size());
    return buf.data();
}

std::string probe_json() {
    std::vector<char> buf(1 << 20);
    dirty_ram_xprobe_json(buf.data(), buf.size());
    return buf.data();
}

TEST(XprobeSites, ANewFrameMovesTheCountIntoTheHistory) {
    psx_cycle_count = 777;
    s_frame_count = 10;
    for (int i = 0; i < 3; ++i) dirty_ram_site_note(&g_site_dd954);
    s_frame_count = 11;
    // This first note of frame 11 closes frame 10: the entry {10, 3, 777} goes into the history
    // and the running count restarts at 1.
    dirty_ram_site_note(&g_site_dd954);
    ASSERT_EQ(trace_ring_total(g_site_dd954.history), 1u);
    EXPECT_EQ(trace_ring_at(g_site_dd954.history, 0)->frame, 10u);
    EXPECT_EQ(trace_ring_at(g_site_dd954.history, 0)->count, 3u);
    EXPECT_EQ(trace_ring_at(g_site_dd954.history, 0)->cycle, 777u);
    EXPECT_EQ(g_site_dd954.cur_frame, 11u);
    EXPECT_EQ(g_site_dd954.cur_count, 1u);
    std::string j = site_json();
    EXPECT_NE(j.find("  \"dispatch_8001A954\": {\"max_per_frame\":3,\"cur_frame\":11,\"cur_count\":1,"
                     "\"history\":[{\"f\":10,\"n\":3,\"cyc\":777}]},\n"),
              std::string::npos)
        << j;
    // A site without notes reports 4294967295, which is 0xFFFFFFFF, as its current frame, so it
    // cannot be confused with one noted in frame 0.
    EXPECT_NE(j.find("\"reentry_interp_8001A954\": {\"max_per_frame\":0,\"cur_frame\":4294967295"), std::string::npos);
}

TEST(XprobeWatch, ParsesAddressListsUpToThirtyTwo) {
    dirty_ram_xprobe_watch_set("0x8001A954, 0x80046264", PSX_NUMBER_WHOLE);
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2u);
    uint32_t a = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
    // Targets are stored without their segment bits: 0x8001A954 comes back as 0x0001A954. That
    // lets one entry match the same address in another segment.
    EXPECT_EQ(a, 0x0001A954u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &a), 1);
    EXPECT_EQ(a, 0x00046264u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &a), 0);

    // Thirty-two targets are watched; a 33rd refuses the whole text, and a bad
    // item past the 32nd is found as well.
    std::string many;
    // Each item ends in a semicolon and a tab, so the text also covers mixed separators and a
    // trailing one.
    for (int i = 0; i < 32; ++i) many += std::to_string(0x10000 + 4 * i) + ";\t";
    EXPECT_EQ(dirty_ram_xprobe_watch_set(many.c_str(), PSX_NUMBER_WHOLE), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 32u);
    std::string why;
    // A short list goes in first, so that the count of 3 further down shows a refused text left
    // the old list in place. Its first and last items are both 16, and duplicates count
    // separately.
    EXPECT_EQ(dirty_ram_xprobe_watch_set("16 020 0x10", PSX_NUMBER_WHOLE), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_set((many + "0x8001A954").c_str(), PSX_NUMBER_WHOLE, &why), 0);
    EXPECT_NE(why.find("holds 33 targets, more than the 32 allowed"), std::string::npos) << why;
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 3u);
    // This text has both faults, 33 targets and a bad item. The reason names the item, so parsing
    // must go on beyond the limit.
    EXPECT_EQ(dirty_ram_xprobe_watch_set((many + "0x8001A954 zz").c_str(), PSX_NUMBER_WHOLE, &why), 0);
    EXPECT_NE(why.find("item \"zz\""), std::string::npos) << why;

    // The environment's notation reads "020" as twenty, the debug server's as sixteen.
    EXPECT_EQ(dirty_ram_xprobe_watch_set("16 020 0x10", PSX_NUMBER_WHOLE), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &a), 1);
    EXPECT_EQ(a, 20u);
    EXPECT_EQ(dirty_ram_xprobe_watch_set("16 020 0x10", PSX_NUMBER_C), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 3u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &a), 1);
    EXPECT_EQ(a, 16u);
    // An item that is not a number of at most 32 bits refuses the whole text.
    for (const char* bad : {"0x20 zz", "0x180010000", "12abc", "-4", "0x"}) {
        // A fresh string for each text shows that this very call wrote the reason. The texts cover
        // trailing junk, a 33-bit value, a sign and a prefix without digits.
        std::string reason;
        EXPECT_EQ(dirty_ram_xprobe_watch_set(bad, PSX_NUMBER_C, &reason), 0) << bad;
        EXPECT_FALSE(reason.empty()) << bad;
        EXPECT_EQ(dirty_ram_xprobe_watch_count(), 3u) << bad;
    }
    // A null text empties the list rather than being refused.
    dirty_ram_xprobe_watch_set(nullptr, PSX_NUMBER_WHOLE);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0u);
}

class XprobeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes_reset();
        s_frame_count = 0;
        dirty_ram_xprobe_watch_set("0x8001A954", PSX_NUMBER_WHOLE);
        // The arguments are crossings per frame, stack in KiB and the first frame that counts.
        // With both limits at 0 the notes do not trip.
        dirty_ram_xprobe_arm(0, 0, 0);
        // Register 4 is the first argument and register 2 the return value. Phase 0 reports the
        // former as "ds" (0x44), phase 1 the latter (0x22), so the two values tell the phases
        // apart.
        m_ctx.gpr[4] = 0x44;
        m_ctx.gpr[2] = 0x22;
    }
    void note(uint32_t target, int phase) { dirty_ram_xprobe_call_note(&m_ctx, target, 0x80012344, phase); }
    // A note made with at least 16 KiB of this test's own frames on the stack.
    __attribute__((noinline)) void note_deep(uint32_t target) {
        // Being volatile keeps the array from being optimised away. Its 16 KiB are twice the 8 KiB
        // limit used below, and pad[0] doubles as phase 0.
        volatile char pad[16 * 1024];
        pad[0] = 0;
        note(target, pad[0]);
        pad[1] = 0;  // keeps the frame alive across the call (no tail call)
    }
    CPUState m_ctx{};
};

TEST_F(XprobeTest, NotesOnlyWatchedTargetsAndReportsThem) {
    s_frame_count = 5;
    note(0x80046264, 0);  // not watched
    note(0x8001A954, 0);
    note(0x8001A954, 1);
    s_frame_count = 6;
    note(0xA001A954, 0);  // any segment
    std::string j = probe_json();
    EXPECT_NE(j.find("\"tripped\":0"), std::string::npos) << j;
    EXPECT_NE(j.find("\"watched\":[{\"f\":5,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"op\":\"RES\",\"site\":20,\"src\":\"0x80012344\",\"tgt\":\"0x8001A954\",\"ds\":\"0x00000044\""),
              std::string::npos);
    EXPECT_NE(j.find("\"site\":21,\"src\":\"0x80012344\",\"tgt\":\"0x8001A954\",\"ds\":\"0x00000022\""),
              std::string::npos);
    EXPECT_EQ(j.find("0x80046264"), std::string::npos);
    // Frame 5 had three notes, but the one for the unwatched target is not counted as a crossing.
    EXPECT_NE(j.find("\"summary\":[{\"f\":5,\"cr\":2,\"a954\":2,"), std::string::npos) << j;
    EXPECT_NE(j.find("{\"f\":6,\"cr\":1,\"a954\":1,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"detail\":[{\"f\":5,\"cyc\":"), std::string::npos) << j;
    EXPECT_NE(j.find("\"op\":\"?\""), std::string::npos);  // RES shows "?" among the details
    EXPECT_NE(j.find("\"ist\":\"0x"), std::string::npos);
}

TEST_F(XprobeTest, TripsOnceWhenAFrameCrossesTooOften) {
    dirty_ram_xprobe_arm(100, 0, 0);
    s_frame_count = 3;
    // Both phases count towards the limit, and the limit itself is still allowed: 100 notes pass
    // and the 101st trips.
    for (int i = 0; i < 100; ++i) note(0x8001A954, i & 1);
    EXPECT_EQ(dirty_ram_xprobe_tripped(), 0);
    EXPECT_THROW(note(0x8001A954, 0), FakeFatalHalt);
    // The flag has to be set before the halt is raised, since the exception leaves the note at
    // that point.
    EXPECT_EQ(dirty_ram_xprobe_tripped(), 1);
    note(0x8001A954, 1);  // once only
    EXPECT_EQ(fake_diag().fatal_messages.size(), 1u);
    EXPECT_NE(probe_json().find("\"tripped\":1,\"trip_frame\":3"), std::string::npos);
}

TEST_F(XprobeTest, WarmUpAndStackThreshold) {
    // Five crossings exceed the limit of 1, but frame 9 lies before the warm-up frame 10.
    dirty_ram_xprobe_arm(1, 0, 10);
    s_frame_count = 9;
    for (int i = 0; i < 5; ++i) note(0x8001A954, 0);
    EXPECT_EQ(dirty_ram_xprobe_tripped(), 0);
    dirty_ram_xprobe_arm(0, 8, 0);
    EXPECT_THROW(note_deep(0x8001A954), FakeFatalHalt);  // more than 8 KiB of stack in use
}

TEST(CallRetWatch, RecordsTheCallAndItsOutcome) {
    EXPECT_EQ(callret_armed(), 0);
    g_callret_lo = 0x80010000;
    // An empty range, with both ends equal, leaves the recorder disarmed.
    g_callret_hi = 0x80010000;
    EXPECT_EQ(callret_armed(), 0);
    g_callret_hi = 0x80020000;
    EXPECT_EQ(callret_armed(), 1);
    CPUState ctx{};
    ctx.gpr[29] = 0x801FFF00;
    // The last three arguments are counter readings before the call. The outcome passes 8, 7 and
    // 2, so the record holds the differences 8 - 5 = 3, 7 - 7 = 0 and 2 - 1 = 1.
    uint64_t seq = callret_note_call(&ctx, 0x80010010, 0x80030000, 5, 7, 1);
    ctx.gpr[2] = 9;
    ctx.pc = 0x80010018;
    callret_note_outcome(seq, &ctx, 5, 0, 0, 0, 0, 8, 7, 2, 0x80030000);
    const CallRetRecord& r = *trace_ring_at(g_callret_ring, seq);
    EXPECT_EQ(r.sp_b, 0x801FFF00u);
    EXPECT_EQ(r.path, 5u);
    EXPECT_EQ(r.v0_a, 9u);
    EXPECT_EQ(r.dstatic, 3u);
    EXPECT_EQ(r.dblocks, 0u);
    EXPECT_EQ(r.dexc, 1u);
    for (int i = 0; i < 64; ++i) callret_note_call(&ctx, 0x80010010, 0x80030000, 0, 0, 0);
    callret_note_outcome(seq, &ctx, 7, 0, 0, 0, 0, 0, 0, 0, 0);  // its slot was reused: ignored
    // The slot now belongs to a newer call. Had the stale sequence number been accepted, its path
    // would read 7.
    EXPECT_EQ(trace_ring_slots(g_callret_ring)[seq % CALLRET_RING].path, 0u);
}

}  // namespace
