/*
 * Checks the recorders that snapshot guest registers at function entries and probed program
 * counters, and the commands that list them. The tests fill a fake 2 MiB guest RAM and a CPUState,
 * call the hooks directly and compare fragments of the JSON replies. The rings outlive a test and
 * number from 0 after a clear, so the ones a test reads must be cleared before it can expect fixed
 * sequence numbers. The last two tests do without the fixture: one follows the stack pointer
 * between memory regions, the other exercises the histogram of recent functions without a server.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/diag_hooks.h"
#include "core/frame_counters.h"
#include "diag/machine_probe.h"
#include "diag/recent_funcs.h"
#include "exec/fntrace.h"
#include "tests/diag/debug_client.h"
#include "tests/diag/json_check.h"
#include "tests/diag/reply_text.h"

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Guest RAM the recorders read: the kernel's process block pointer at 0x108
// names the running thread's block, an object at 0x30000 and a stack at 0x7F00.
std::vector<uint8_t> g_ram(2u << 20);
uint8_t* ram() { return g_ram.data(); }
// Masks the address to an offset within 2 MiB, so 0x80030000 and 0x30000 reach the same bytes. The
// value is copied in host byte order, and all four bytes must fit below the end of the buffer.
void poke(uint32_t address, uint32_t value) { std::memcpy(&g_ram[address & 0x1FFFFF], &value, 4); }

constexpr uint32_t k_tcb = 0x2000, k_obj = 0x80030000, k_sp = 0x80007F00;
// Entries to this address count as yields, which sreg_trace_find looks for unless yield_only is 0.
constexpr uint32_t k_yield = 0x800223E0;

class RegSnapshot : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(debug_server_start_for_test());
        for (const char* c : {"call_focus_reset", "sreg_trace_clear", "probe_clear"}) ASSERT_EQ(debug_cmd(c), k_ok);
        std::fill(g_ram.begin(), g_ram.end(), 0);
        // The thread is found in two steps: 0x108 holds 0x1000, and 0x1000 holds the thread block
        // 0x2000. The block's first word, 0x4000, is what the dump gives as task_state.
        poke(0x108, 0x1000);
        poke(0x1000, k_tcb);
        poke(k_tcb, 0x4000);
        poke(k_obj + 0x10, 0xAABBCCDD);
        // Offset 0x30 of the object is itself a pointer: the recorder follows it to 0x31000 and
        // reads the words at +0 and +4, so obj30_1 becomes 0x12345678.
        poke(k_obj + 0x30, 0x80031000);
        poke(0x31004, 0x12345678);
        // Stored low byte first, so the bytes at 0x34 to 0x37 read 1, 2, 3, 4.
        poke(k_obj + 0x34, 0x04030201);
        poke(k_sp + 0x10, 0x11111111);
        poke(k_sp + 0x40, 0x44444444);
        DiagMachineProbe p{};
        p.ram = ram;
        diag_probe_set(&p);
        cpu.gpr[29] = k_sp;
        cpu.gpr[4] = k_obj;
        s_frame_count = 5;
    }
    void TearDown() override { diag_probe_set(nullptr); }
    void enter(uint32_t func, uint32_t s0, uint32_t reason = PSX_CALL_ENTRY_DISPATCH) {
        cpu.gpr[16] = s0;
        g_psx_diag.log_call_entry(&cpu, func, reason);
    }
    CPUState cpu{};
};

TEST_F(RegSnapshot, EmptyRingsListNothing) {
    // On an empty ring newest_seq is 0, just as with one record, so total is what tells the two
    // apart.
    struct Case {
        const char* cmd;
        const char* members;
        const char* want;
    } cases[] = {
        {"call_focus_dump", "", "\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}"},
        {"call_focus_stats", "", "\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}"},
        {"sreg_trace_dump", "", "\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}"},
        {"sreg_trace_find", "", "{\"id\":0,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n"},
        {"sreg_trace_stats", "", "\"total\":0,\"available\":0,\"capacity\":262144}"},
        {"probe_trace", "\"count\":0", "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
    };
    for (const Case& c : cases) {
        const std::string reply = debug_cmd(c.cmd, c.members);
        EXPECT_TRUE(json_valid(reply)) << c.cmd << ": " << reply;
        EXPECT_TRUE(has(reply, c.want)) << c.cmd << ": " << reply;
    }
}

TEST_F(RegSnapshot, CallEntryKeepsRegistersStackAndObject) {
    cpu.gpr[5] = 0x55;
    enter(0x80010000, 7);
    const std::string dump = debug_cmd("call_focus_dump");
    EXPECT_TRUE(json_valid(dump)) << dump;
    // seq_hi is one past the last record, so a single record numbered 0 gives the span 0 to 1.
    EXPECT_TRUE(has(dump, "\"total\":1,\"available\":1,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":1,\"entries\":[{\"seq\":0,"
                          "\"func\":\"0x80010000\",")) << dump;
    for (const char* piece : {"\"frame\":5,\"sp\":\"0x80007F00\"", "\"a0\":\"0x80030000\",\"a1\":\"0x00000055\"",
                              "\"s0\":\"0x00000007\"", "\"stk10\":\"0x11111111\"", "\"stk40\":\"0x44444444\"",
                              "\"obj10\":\"0xAABBCCDD\"", "\"obj30\":\"0x80031000\",\"obj30_0\":\"0x00000000\","
                              "\"obj30_1\":\"0x12345678\",\"obj34\":1,\"obj35\":2,\"obj36\":3,\"obj37\":4,"})
        EXPECT_TRUE(has(dump, piece)) << piece << "\n" << dump;
    EXPECT_TRUE(has(dump, "\"objea\":0}],\"emitted\":1}")) << dump;
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010000u);
}

TEST_F(RegSnapshot, CallFocusFilters) {
    // Three functions are entered twice each, in frames 0 to 5: 0x80010100 at i = 1 and 4,
    // 0x80010200 at i = 2 and 5. The address range 80010100 to 80010200 thus yields 2 and not 4,
    // as its upper end is left out.
    for (uint32_t i = 0; i < 6; ++i) {
        s_frame_count = i;
        enter(0x80010000 + 0x100 * (i % 3), i);
    }
    struct Case {
        const char* members;
        const char* want;
    } cases[] = {
        // "func" wins over a range given beside it.
        {"\"func\":\"80010100\",\"func_lo\":\"0\",\"func_hi\":\"FFFFFFFF\"", "\"emitted\":2}"},
        {"\"func_lo\":\"80010100\",\"func_hi\":\"80010200\"", "\"emitted\":2}"},
        {"\"frame_lo\":\"2\",\"frame_hi\":\"4\"", "\"emitted\":2}"},  // upper bound exclusive
        {"\"frame_lo\":\"0x100000002\"", "\"error\":\"frame_lo: not a number of at most 32 bits: the string \\\"0x100000002\\\" ("},  // never cut
        {"\"seq_lo\":3,\"seq_hi\":3", "\"seq_lo\":3,\"seq_hi\":3,\"entries\":[],\"emitted\":0}"},
        {"\"seq_lo\":9", "\"seq_lo\":6,\"seq_hi\":6,"},
        {"\"newest\":1,\"count\":1", "\"entries\":[{\"seq\":5,"},
    };
    for (const Case& c : cases) EXPECT_TRUE(has(debug_cmd("call_focus_dump", c.members), c.want)) << c.members;
    EXPECT_TRUE(has(debug_cmd("call_focus_stats"), "\"total\":6,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":5}"));
    EXPECT_EQ(debug_cmd("call_focus_reset"), k_ok);
    EXPECT_TRUE(has(debug_cmd("call_focus_dump"), "\"total\":0,"));
}

TEST_F(RegSnapshot, SavedRegistersFollowTheThread) {
    // Three records follow: thread 0x2000 yields with s0 0x10, then enters 0x80010000 with s0
    // 0x20, then thread 0x3000 yields with s0 0. Previous values are kept per thread, so the
    // second record shows 0x10 as prev_s0.
    enter(k_yield, 0x10);
    enter(0x80010000, 0x20, PSX_CALL_ENTRY_INTERP);
    poke(0x1000, 0x3000);  // another thread runs
    enter(k_yield, 0);
    const std::string dump = debug_cmd("sreg_trace_dump");
    EXPECT_TRUE(json_valid(dump)) << dump;
    EXPECT_TRUE(has(dump, "{\"seq\":1,\"tcb\":\"0x00002000\",\"func\":\"0x80010000\"")) << dump;
    EXPECT_TRUE(has(dump, "\"s0\":\"0x00000020\",") && has(dump, "\"prev_s0\":\"0x00000010\",")) << dump;
    EXPECT_TRUE(has(dump, "\"task_ptr\":\"0x00001000\",\"task_state\":\"0x00004000\",")) << dump;
    EXPECT_TRUE(has(dump, "\"reason\":2}")) << dump;
    // The first record of a thread has no previous values.
    EXPECT_TRUE(has(dump, "{\"seq\":2,\"tcb\":\"0x00003000\",") && has(dump, "\"prev_s0\":\"0x00000000\",\"prev_s1\""))
        << dump;
    // Unless told otherwise, the find cases look for yields with s0 and s1 zero. Thread 0x2000 has
    // only the yield with s0 0x10, so it matches nothing until zero is 0, which then gives record
    // 0. Dropping both conditions and asking for the newest gives record 2.
    struct Case {
        const char* cmd;
        const char* members;
        const char* want;
    } cases[] = {
        {"sreg_trace_dump", "\"tcb\":\"2000\"", "\"emitted\":2}"},
        {"sreg_trace_dump", "\"count\":1", "\"entries\":[{\"seq\":2,"},
        {"sreg_trace_dump", "\"frame_lo\":\"5\",\"frame_hi\":\"5\"", "\"emitted\":3}"},  // frame bounds inclusive
        // A yield with s0 and s1 zero: the third record.
        {"sreg_trace_find", "", "\"found\":true,\"match_seq\":2,\"match_frame\":5,\"entries\":[{\"seq\":0,"},
        {"sreg_trace_find", "\"window\":0", "\"match_seq\":2,\"match_frame\":5,\"entries\":[{\"seq\":2,\"frame\":5,"},
        {"sreg_trace_find", "\"tcb\":\"2000\"", "\"found\":false,\"entries\":[]}"},
        {"sreg_trace_find", "\"tcb\":\"2000\",\"zero\":0", "\"match_seq\":0,"},
        {"sreg_trace_find", "\"yield_only\":0,\"zero\":0,\"newest\":1", "\"match_seq\":2,"},
    };
    for (const Case& c : cases) {
        const std::string reply = debug_cmd(c.cmd, c.members);
        EXPECT_TRUE(json_valid(reply)) << reply;
        EXPECT_TRUE(has(reply, c.want)) << c.cmd << " " << c.members << ": " << reply;
    }
    // The table only proves that pieces are present; a window of 0 must also leave out the
    // neighbour before the match.
    EXPECT_EQ(std::string(debug_cmd("sreg_trace_find", "\"window\":0")).find("\"seq\":1,"), std::string::npos);
    EXPECT_EQ(debug_cmd("sreg_trace_clear"), k_ok);
    EXPECT_TRUE(has(debug_cmd("sreg_trace_stats"), "\"total\":0,"));
    enter(k_yield, 1);  // the previous values went with the clear
    EXPECT_TRUE(has(debug_cmd("sreg_trace_dump"), "\"prev_s0\":\"0x00000000\""));
}

TEST_F(RegSnapshot, ProbeHitsAreTraced) {
    ASSERT_TRUE(has(debug_cmd("pc_probe_arm", "\"pcs\":\"0x80010000\""), "\"armed\":1,"));
    cpu.gpr[6] = 0x66;
    cpu.cop0[12] = 0x401;
    g_psx_diag.trace_pc(&cpu, 0x80010000);
    g_psx_diag.trace_pc(&cpu, 0x80020000);  // not probed
    g_psx_diag.trace_pc(&cpu, 0x80010000);
    // Two of the three calls hit the probed pc, as records 0 and 1; a count of 1 lists the newer
    // one.
    const std::string list = debug_cmd("probe_trace", "\"count\":1");
    EXPECT_TRUE(json_valid(list)) << list;
    EXPECT_TRUE(has(list, "\"total\":2,\"available\":2,\"entries\":[{\"seq\":1,\"pc\":\"0x80010000\",")) << list;
    EXPECT_TRUE(has(list, "\"a2\":\"0x00000066\",\"a3\":\"0x00000000\",\"sr\":\"0x00000401\",")) << list;
    EXPECT_TRUE(has(list, "\"frame\":5,\"in_exc\":0}]}")) << list;
    EXPECT_EQ(debug_cmd("probe_clear"), k_ok);
    EXPECT_TRUE(has(debug_cmd("probe_trace"), "\"total\":0,"));
    // Setup sends probe_clear, which empties the trace, but not this command, so the armed pc
    // could carry over into later tests.
    debug_cmd("pc_probe_clear");
}

TEST_F(RegSnapshot, DispatcherAndInterpreterReportArmedEntriesOnce) {
    fntrace_arm(0x80010000);
    cpu.gpr[31] = 0x80001008;
    fntrace_record(&cpu, 0x80020000);  // not armed
    fntrace_record(&cpu, 0x80010000);
    // An interpreted call that ends in a dispatch of the same target is one entry.
    fntrace_interp_call(&cpu, 0x80010000);
    // Reached while the interpreted call is still open, so this dispatch adds no entry. The two
    // records are the plain dispatch, with reason 1, and the interpreted call, with reason 2.
    fntrace_record(&cpu, 0x80010000);
    fntrace_interp_call_done();
    fntrace_interp_call(&cpu, 0x80020000);
    fntrace_interp_call_done();
    fntrace_arm_clear();
    EXPECT_EQ(g_fntrace_any_armed, 0);
    const std::string list = debug_cmd("sreg_trace_dump");
    EXPECT_TRUE(has(list, "\"total\":2,") && has(list, "\"reason\":1}") && has(list, "\"reason\":2}")) << list;
}

TEST(SpRing, StackRegionChangesAreListed) {
    ASSERT_TRUE(debug_server_start_for_test());
    // No fixture clears these. The ring holds the listed changes, and the reset drops the
    // remembered region, so the first sp below sets a starting point and is not itself a change.
    trace_ring_clear(g_spdom_ring);
    fntrace_spdom_reset();
    EXPECT_EQ(debug_cmd("sp_ring"), "{\"id\":0,\"ok\":true,\"total\":0,\"entries\":[]}\n");
    CPUState cpu{};
    // Main RAM twice, scratchpad twice, main RAM again: two changes. prev_sp in the second is
    // 0x1F8003F0, the sp that entered the scratchpad, not the later 0x1F800380, as moves inside a
    // region leave the remembered value alone.
    const uint32_t sps[] = {0x801FFF00, 0x801FFE00, 0x1F8003F0, 0x1F800380, 0x801FFF00};
    for (uint32_t sp : sps) {
        cpu.gpr[29] = sp;
        fntrace_record(&cpu, 0x80010000 + (sp & 0xFF));
    }
    const std::string list = debug_cmd("sp_ring", "\"count\":1");
    EXPECT_TRUE(json_valid(list)) << list;
    EXPECT_TRUE(has(list, "\"total\":2,\"entries\":[{\"seq\":1,") && has(list, "\"prev_sp\":\"0x1F8003F0\","
                                                                            "\"new_sp\":\"0x801FFF00\","
                                                                            "\"target\":\"0x80010000\""))
        << list;
    // A count out of its range is refused naming it, as is one of no number.
    EXPECT_TRUE(has(debug_cmd("sp_ring", "\"count\":0"), "\"error\":\"count: not a whole number from 1 to 512: the number \\\"0\\\" ("));
    const std::string none = debug_cmd("sp_ring", "\"count\":\"one\"");
    EXPECT_TRUE(has(none, "\"error\":\"count: not a whole number from 1 to 512: the string \\\"one\\\" (")) << none;
}

TEST(RecentFuncs, BucketsKeepTheMostEntered) {
    RecentFuncHistogram h;
    // A null pointer goes with a length of 0, and min is then 0 rather than some starting maximum.
    recent_func_histogram(&h, nullptr, 0);
    EXPECT_EQ(h.used, 0u);
    EXPECT_EQ(h.min, 0u);
    // Seventeen functions once each: the seventeenth takes the first bucket.
    std::vector<uint32_t> funcs;
    for (uint32_t i = 0; i < 17; ++i) funcs.push_back(0x80010000 + 4 * i);
    recent_func_histogram(&h, funcs.data(), funcs.size());
    ASSERT_EQ(h.used, 16u);
    EXPECT_EQ(h.buckets[0].func, 0x80010040u);
    EXPECT_EQ(h.buckets[1].func, 0x80010004u);
    // min, max and total cover the whole input, including 0x80010000, which no longer has a
    // bucket.
    EXPECT_EQ(h.min, 0x80010000u);
    EXPECT_EQ(h.max, 0x80010040u);
    EXPECT_EQ(h.total, 17u);
    // Counts sort highest first; a bucket entered twice is never replaced.
    funcs = {5, 5, 6, 7, 7, 7};
    // 5, 6 and 7 hold three of the 16 buckets, so 100 to 112 can fill the other thirteen and the
    // last seven find none free. These must not push out 7 or 5, whose counts are above 1.
    for (uint32_t i = 0; i < 20; ++i) funcs.push_back(100 + i);
    recent_func_histogram(&h, funcs.data(), funcs.size());
    EXPECT_EQ(h.buckets[0].func, 7u);
    EXPECT_EQ(h.buckets[0].count, 3u);
    EXPECT_EQ(h.buckets[1].func, 5u);
    EXPECT_EQ(h.buckets[1].count, 2u);
    EXPECT_EQ(h.min, 5u);
    EXPECT_EQ(h.max, 119u);
}

}  // namespace
