/*
 * Checks what the event ring stores with each event and how it is dumped, to a buffer as an object
 * with a total or to a file as a bare array. The fixture's probe feeds the machine state from
 * plain variables and fixed values, and the ring is cleared before each test. Relative file names
 * land in the fixture's temporary directory.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/frame_counters.h"
#include "diag/event_ring.h"
#include "diag/machine_probe.h"
#include "diag/trace_hooks.h"
#include "tests/diag/json_check.h"
#include "tests/testkit/temp_dir.h"

namespace {

uint32_t g_ovl = 0;
int g_interp = 0;
uint64_t g_ring_cycle = 0;

uint32_t ovl() { return g_ovl; }
int interp() { return g_interp; }
uint64_t ring_cycle() { return g_ring_cycle; }
uint32_t istat() { return 0x5; }
uint32_t imask() { return 0x7FF; }

struct EventRing : ::testing::Test {
    TempDir tmp{true};
    void SetUp() override {
        DiagMachineProbe p{};
        p.overlay_inprogress = ovl;
        p.interp_active = interp;
        p.cycle_count = ring_cycle;
        p.i_stat = istat;
        p.i_mask = imask;
        diag_probe_set(&p);
        event_ring_clear();
    }
    void TearDown() override { diag_probe_set(nullptr); }
};

// A nonzero overlay address decides the mode before the interpreter flag is looked at, so
// 0x80165000 gives NATIVE_OVERLAY with the flag at 0 or 1.
TEST_F(EventRing, EntryCarriesTheMachineAndTheExecutionMode) {
    struct Case {
        uint32_t ovl;
        int interp;
        const char* mode;
    } cases[] = {{0, 0, "STATIC"}, {0, 1, "INTERP"}, {0x80165000, 1, "NATIVE_OVERLAY"}, {0x80165000, 0, "NATIVE_OVERLAY"}};
    g_debug_last_store_pc = 0x80012344;
    g_debug_current_func_addr = 0x80012000;
    for (const Case& c : cases) {
        event_ring_clear();
        g_ovl = c.ovl;
        g_interp = c.interp;
        g_ring_cycle = 123456789012ull;
        // Only the low byte of the detail is kept, so 0x102 is dumped as 2; aux keeps 0xABCD.
        event_ring_record_aux(EVENT_RING_DMA_DONE, 0x102, 0xABCD);
        char buf[1024];
        int n = event_ring_dump_json(buf, sizeof buf, 1);
        std::string text(buf, static_cast<size_t>(n));
        char expect[512];
        std::snprintf(expect, sizeof expect,
                      "{\"total\":1,\"events\":[{\"seq\":0,\"cycle\":123456789012,\"kind\":\"DMA_DONE\",\"mode\":\"%s\","
                      "\"pc\":\"0x80012344\",\"func\":\"0x80012000\",\"ovl\":\"0x%08X\",\"istat\":\"0x00000005\","
                      "\"imask\":\"0x000007FF\",\"detail\":2,\"aux\":\"0x0000ABCD\"}]}",
                      c.mode, c.ovl);
        EXPECT_EQ(text, expect);
    }
    event_ring_clear();
    event_ring_record(7, 0);
    // A kind without a name is still recorded, and is dumped as NONE.
    event_ring_record(99, 0);
    char buf[2048];
    // A count of 0 does not mean none: both events are listed.
    std::string text(buf, static_cast<size_t>(event_ring_dump_json(buf, sizeof buf, 0)));
    EXPECT_NE(text.find("\"kind\":\"MODE\""), std::string::npos);
    EXPECT_NE(text.find("\"seq\":1,\"cycle\":123456789012,\"kind\":\"NONE\""), std::string::npos);
}

TEST_F(EventRing, FileHoldsTheLastRingfulOldestFirst) {
    for (int i = 0; i < 70000; ++i) event_ring_record(EVENT_RING_ENQ, 1);
    // Without a name the dump goes to event_ring.json. It returns the number of events written,
    // and 70,000 - 65,536 = 4,464 is the first one left.
    EXPECT_EQ(event_ring_dump_file(nullptr), 65536);
    std::string text = read_file("event_ring.json");
    EXPECT_EQ(text.rfind("[{\"seq\":4464,", 0), 0u);
    EXPECT_NE(text.find("},\n{\"seq\":4465,"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "}]\n");
    EXPECT_TRUE(json_valid(text));

    // The tail stops before the buffer runs out and stays well-formed.
    std::vector<char> small(4000 * 256 / 40);
    // The buffer has 25,600 bytes, about 6 for each of the 4,000 events asked for, so the listing
    // starts at 66,000 and must break off early.
    int n = event_ring_dump_json(small.data(), small.size(), 4000);
    std::string tail(small.data(), static_cast<size_t>(n));
    EXPECT_LT(static_cast<size_t>(n), small.size());
    EXPECT_EQ(tail.rfind("{\"total\":70000,\"events\":[{\"seq\":66000,", 0), 0u);
    EXPECT_TRUE(json_valid(tail));
}

TEST_F(EventRing, ClearedRingDumpsEmpty) {
    event_ring_record(EVENT_RING_IRQ_DELIVER, 0);
    event_ring_clear();
    EXPECT_EQ(event_ring_dump_file("ring.json"), 0);
    EXPECT_EQ(read_file("ring.json"), "[]\n");
    char buf[128];
    EXPECT_EQ(std::string(buf, static_cast<size_t>(event_ring_dump_json(buf, sizeof buf, 64))),
              "{\"total\":0,\"events\":[]}");
    // A file that cannot be opened gives -1, distinct from the 0 of an empty ring.
    EXPECT_EQ(event_ring_dump_file("missing/dir/ring.json"), -1);
}

}  // namespace
