/*
 * Exercises the parity trace against a small fake guest: a map stands in for memory and a global
 * for the cycle clock, which the recorder reaches through read_word and the machine probe. The
 * ParityTrace fixture rebuilds that state for each test, which then records dispatches, stores or
 * reads and compares the entries or the JSON replies. The environment suites do without the fake
 * guest and check the line printed while arming.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/frame_counters.h"
#include "diag/machine_probe.h"
#include "diag/parity_trace.h"
#include "tests/diag/json_check.h"
#include "tests/testkit/scoped_env.h"

namespace {

std::map<uint32_t, uint32_t> g_parity_mem;
uint64_t g_parity_cycle = 0;
uint64_t parity_cycle() { return g_parity_cycle; }
// An address never set reads as 0, so a test fills in just the words it needs. find() is used
// because operator[] would insert the missing address.
uint32_t read_word(void*, uint32_t address) {
    auto it = g_parity_mem.find(address);
    return it == g_parity_mem.end() ? 0 : it->second;
}

constexpr uint32_t k_pcb = 0x8000E000;
constexpr uint32_t k_tcb_a = 0xA000E35C;
constexpr uint32_t k_tcb_b = 0xA000E3F0;
constexpr uint32_t k_watch0 = 0x801FEB78;

void run_thread(uint32_t tcb) { g_parity_mem[k_pcb] = tcb; }
void dispatch(uint32_t target) { parity_trace_record(PARITY_TRACE_DISPATCH, target, 0x1111, 0x2222, target, read_word, nullptr); }

struct ParityTrace : ::testing::Test {
    void SetUp() override {
        DiagMachineProbe p{};
        p.cycle_count = parity_cycle;
        diag_probe_set(&p);
        g_parity_cycle = 0;
        s_frame_count = 0;
        g_parity_mem.clear();
        // Word 0x108 points to the PCB, whose first word is the TCB of the running thread.
        g_parity_mem[0x108] = k_pcb;
        run_thread(k_tcb_a);
        // The arguments 136 and 0 are offsets inside a TCB: the words at tcb + 136 and tcb + 0
        // come back as epc and state.
        parity_trace_config(0, 0, 136, 0, nullptr, 0);
        // Changing the configuration keeps the entries already recorded, so the reset is what
        // gives each test a total that starts at 0.
        parity_trace_reset();
        parity_trace_arm(1);
    }
    void TearDown() override {
        // Disarming first means nothing is recorded once the cycle source is gone.
        parity_trace_arm(0);
        diag_probe_set(nullptr);
    }
    // A limit of 1 returns the latest entry, not the oldest. The check is EXPECT because gtest's
    // fatal ASSERT macros need a function returning void; with no entry the caller gets a zeroed
    // one.
    static ParityTraceEntry newest() {
        ParityTraceEntry e{};
        EXPECT_EQ(parity_trace_get(&e, 1), 1u);
        return e;
    }
};

TEST_F(ParityTrace, RecordsTheWatchedThreadOnly) {
    dispatch(0x80010000);
    run_thread(k_tcb_b);
    dispatch(0x80010004);
    EXPECT_EQ(parity_trace_total(), 2u) << "no TCB watched: every dispatch counts";

    uint32_t watch[] = {k_watch0};
    parity_trace_config(k_tcb_a, 0, 136, 0, watch, 1);
    g_parity_mem[k_tcb_a + 136] = 0x80012345;
    g_parity_mem[k_tcb_a] = 4;
    g_parity_mem[k_watch0] = 0xCAFE;
    dispatch(0x80010008);  // thread B runs
    EXPECT_EQ(parity_trace_total(), 2u);
    run_thread(k_tcb_a);
    g_parity_cycle = 777;
    s_frame_count = 9;
    dispatch(0x8001000C);
    ASSERT_EQ(parity_trace_total(), 3u);
    ParityTraceEntry e = newest();
    // Numbers start at 0 and the skipped dispatch of thread B used none, so the third recorded
    // entry is 2.
    EXPECT_EQ(e.seq, 2u);
    EXPECT_EQ(e.cur_tcb, k_tcb_a);
    EXPECT_EQ(e.epc, 0x80012345u);
    EXPECT_EQ(e.state, 4u);
    EXPECT_EQ(e.w[0], 0xCAFEu);
    EXPECT_EQ(e.w[1], 0u);
    EXPECT_EQ(e.cycle, 777u);
    EXPECT_EQ(e.frame, 9u);
    EXPECT_EQ(e.ra, 0x1111u);
    s_frame_count = 0;
}

TEST_F(ParityTrace, TriggerFreezesUntilReset) {
    parity_trace_config(0, 0x800CD3F8, 136, 0, nullptr, 0);
    dispatch(0x80010000);
    // The triggering dispatch is itself recorded, as the last entry before the freeze, so the
    // total stops at 2.
    dispatch(0x800CD3F8);
    EXPECT_TRUE(parity_trace_is_frozen());
    EXPECT_STREQ(parity_kind_str(newest().kind), "trigger");
    dispatch(0x80010000);
    parity_trace_arm(0);
    parity_trace_arm(1);
    dispatch(0x80010000);
    EXPECT_EQ(parity_trace_total(), 2u) << "frozen survives re-arming";

    // The second argument asks for the reset: total drops from 2 to 0 and the freeze is lifted,
    // which re-arming alone did not do.
    EXPECT_EQ(parity_trace_ctl_reply(1, 1), "\"armed\":1,\"frozen\":0,\"total\":0");
    dispatch(0x800CD3F8);
    EXPECT_EQ(parity_trace_total(), 1u) << "reset keeps the trigger configured";
    EXPECT_TRUE(parity_trace_is_frozen());
}

TEST_F(ParityTrace, StoresOverlappingAWatchedWordSetItsLastWriter) {
    uint32_t watch[] = {0, k_watch0};
    parity_trace_config(0, 0, 136, 0, watch, 2);
    dispatch(0x80010000);  // learns the running thread
    // The watched word covers 0x801FEB78 to 0x801FEB7B; a 4-byte store at 0x801FEB74 ends at
    // 0x801FEB77 and misses by one byte.
    struct Case {
        uint32_t address, size, pc;
        bool hits;
    } cases[] = {
        {0x801FEB7A, 2, 0x80020000, true},   // second half of the word
        {0x001FEB7B, 1, 0x80020004, true},   // physical alias, last byte
        {0x801FEB7C, 4, 0x80020008, false},  // just past it
        {0x801FEB74, 4, 0x8002000C, false},  // just before it
        {0x801FEB77, 0, 0x80020010, false},  // size 0 counts as one byte
    };
    // Carries over between cases, since a miss must leave the previous writer in place: from the
    // second case on it stays 0x80020004.
    uint32_t expect_pc = 0;
    for (const Case& c : cases) {
        g_parity_cycle += 10;
        parity_trace_note_write(c.address, c.size, c.pc);
        if (c.hits) expect_pc = c.pc;
        dispatch(0x80010000);
        ParityTraceEntry e = newest();
        EXPECT_EQ(e.wwpc[1], expect_pc) << std::hex << c.address;
        EXPECT_EQ(e.wwpc[0], 0u) << "an unused slot never matches";
        if (c.hits) {
            EXPECT_EQ(e.wwcy[1], g_parity_cycle);
            EXPECT_EQ(e.wwt[1], k_tcb_a);
        }
    }
}

TEST_F(ParityTrace, ReadsOfWatchedWordsGoToTheirOwnRing) {
    uint32_t watch[] = {0x80001000, k_watch0};
    parity_trace_config(0, 0, 136, 0, watch, 2);
    // A read entry reuses the dispatch fields: epc holds the address read, w the value in the slot
    // of the matching watch, pc the reading code.
    parity_trace_note_read(0x801FEB78, 0xBEEF, 0x80030000);
    parity_trace_note_read(0x80002000, 1, 0x80030004);
    ASSERT_EQ(parity_trace_reads_total(), 1u);
    EXPECT_EQ(parity_trace_total(), 0u);
    ParityTraceEntry r{};
    ASSERT_EQ(parity_trace_reads_get(&r, 4), 1u);
    EXPECT_EQ(r.epc, 0x801FEB78u);
    EXPECT_EQ(r.w[1], 0xBEEFu);
    EXPECT_EQ(r.pc, 0x80030000u);
}

TEST_F(ParityTrace, DisarmedTakesNothing) {
    parity_trace_arm(0);
    dispatch(0x80010000);
    EXPECT_EQ(parity_trace_total(), 0u);
    EXPECT_EQ(parity_trace_ctl_reply(0, 7), "\"armed\":0,\"frozen\":0,\"total\":0");
}

TEST_F(ParityTrace, DumpCollapsesRunsOfIdenticalDispatches) {
    // The targets differ, 0x80010000 to 0x8001018C, yet the 100 dispatches form one run, shown
    // with the seq of its last member, 99. The yield starts another.
    for (int i = 0; i < 100; ++i) dispatch(0x80010000 + 4 * i);
    parity_trace_record(PARITY_TRACE_YIELD, 0x80020000, 0, 0, 0x80020000, read_word, nullptr);

    std::string out;
    ASSERT_EQ(parity_trace_dump_reply(&out, 131072, 1), 1);
    ASSERT_TRUE(json_valid("{" + out + "}")) << out.substr(0, 400);
    EXPECT_EQ(out.rfind("\"total\":101,\"armed\":1,\"frozen\":0,\"count\":101,\"entries\":[", 0), 0u);
    EXPECT_NE(out.find("\"seq\":99,\"frame\":0,\"cycle\":0,\"reps\":100,\"kind\":\"dispatch\""), std::string::npos);
    EXPECT_NE(out.find("\"reps\":1,\"kind\":\"yield\""), std::string::npos);
    EXPECT_NE(out.find("\"w\":[\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\","
                       "\"0x00000000\"],\"wwpc\":["),
              std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 13), "],\"emitted\":2");

    ASSERT_EQ(parity_trace_dump_reply(&out, 0, 0), 1);
    EXPECT_NE(out.find("\"count\":1,"), std::string::npos) << "count below 1 becomes 1";
    EXPECT_NE(out.find("\"emitted\":1"), std::string::npos);
}

void expect_env_config(const char* line) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(parity_trace_arm_from_environment(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
}

// Arming from the environment: each suite starts disarmed with the defaults,
// and leaves the trace disarmed and the variables it set as they were, pass or fail.
struct ParityEnvSuite : ::testing::Test {
    void SetUp() override {
        parity_trace_arm(0);
        // Clears the watch list, so the count in the printed line cannot be left over from an
        // earlier suite.
        parity_trace_config(0, 0, 136, 0, nullptr, 0);
    }
    void TearDown() override {
        parity_trace_arm(0);
        parity_trace_config(0, 0, 136, 0, nullptr, 0);
    }
    ScopedEnv env;
};

// PSX_PARITY_WATCH="0x80001000,,0x80001004,"; the rest is set here, as the
// test runner passes one variable per suite.
struct ParityWatchTwoEnv : ParityEnvSuite {};
TEST_F(ParityWatchTwoEnv, SkipsEmptyItems) {
    env.set("PSX_PARITY_TRACE", "1");
    expect_env_config("vandrel: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (2 watch)\n");
}
// PSX_PARITY_WATCH=1,2,3,4,5,6,7
struct ParityWatchSevenEnv : ParityEnvSuite {};
TEST_F(ParityWatchSevenEnv, RefusesSevenAndKeepsTheGamesList) {
    env.set("PSX_PARITY_TRACE", "yes");
    env.set("PSX_PARITY_TCB", "0x10");
    env.set("PSX_PARITY_TRIGGER", "020");  // decimal, as every number of the environment
    testing::internal::CaptureStderr();
    // 020 gives 20, printed as 0x14; read as octal it would be 0x10. The refused watch list stops
    // neither the arming nor the TCB and trigger from applying.
    expect_env_config("vandrel: parity trace ARMED tcb=0x00000010 trigger=0x00000014 (6 watch)\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrel: PSX_PARITY_WATCH: \"1,2,3,4,5,6,7\" is not 1 to 6 items (it has 7); the game's watch list is "
              "kept\n");
}
// PSX_PARITY_TRACE=1 only
struct ParityDefaultsEnv : ParityEnvSuite {};
TEST_F(ParityDefaultsEnv, GameDefaults) {
    expect_env_config("vandrel: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)\n");
}
struct ParityOffEnv : ParityEnvSuite {};
TEST_F(ParityOffEnv, StaysDisarmed) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(parity_trace_arm_from_environment(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
