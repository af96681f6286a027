/*
 * Drives the PC watch and PC probe commands of the debug server and checks their JSON replies.
 * Each test arms a watch or probe by command, feeds program counters straight into the trace_pc
 * hook, then reads back the dump. Both features keep their state outside the fixture, so setup
 * clears them before each test. Cycle numbers come from the global psx_cycle_count, which the
 * tests set by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/cpu_state.h"
#include "core/diag_hooks.h"
#include "core/psx_cycles.h"
#include "tests/diag/debug_client.h"
#include "tests/diag/json_check.h"
#include "tests/diag/reply_text.h"

namespace {


class PcWatch : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(debug_server_start_for_test());
        debug_cmd("cyc_watch_clear");
        debug_cmd("pc_probe_clear");
    }
    CPUState cpu{};
    // The counter has to be set before the hook runs, because a hit records the value
    // psx_cycle_count holds at that moment.
    void at(uint32_t pc, uint64_t cycle) {
        psx_cycle_count = cycle;
        g_psx_diag.trace_pc(&cpu, pc);
    }
};

TEST_F(PcWatch, PlainWatchRecordsAnchorCyclesUpToItsLimit) {
    EXPECT_EQ(debug_cmd("cyc_watch"), "{\"id\":0,\"ok\":false,\"error\":\"cyc_watch requires pc\"}\n");
    // n of no whole number is refused and arms nothing.
    EXPECT_TRUE(reply_is(debug_cmd("cyc_watch", "\"pc\":\"80001000\",\"n\":\"all\""),
                         refused("n: not a whole number from 1 to 1024", given_string("all"))));
    EXPECT_EQ(g_psx_trace_pcs, 0);
    // An end whose 29-bit form is 0 keeps the watch plain.
    EXPECT_EQ(debug_cmd("cyc_watch", "\"pc\":\"80001000\",\"end\":\"A0000000\",\"n\":1"),
              "{\"id\":0,\"ok\":true,\"anchor\":\"0x80001000\",\"anchor_phys\":\"0x00001000\",\"end\":\"0xA0000000\","
              "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":1}\n");
    EXPECT_EQ(g_psx_trace_pcs, 1);
    at(0x80002000, 100);
    at(0x00001000, 200);  // any segment of the anchor
    // The limit of one hit was used up at cycle 200, so this pass adds nothing and the dump lists
    // a single entry.
    at(0x80001000, 300);
    std::string dump = debug_cmd("cyc_watch_dump");
    EXPECT_TRUE(json_valid(dump)) << dump;
    EXPECT_TRUE(has(dump, "\"armed\":0,\"max_hits\":1,\"hits\":1,\"entries\":[{\"hit_index\":0,\"pc\":\"0x00001000\","
                          "\"cycles\":200}]}")) << dump;
    // Reaching the limit disarms the watch, and with nothing left armed the global trace switch is
    // back to 0.
    EXPECT_EQ(g_psx_trace_pcs, 0);
}

TEST_F(PcWatch, RegionWatchMeasuresAnchorToEnd) {
    ASSERT_TRUE(has(debug_cmd("cyc_watch", "\"pc\":\"1000\",\"end\":\"2000\",\"n\":1024"), "\"region\":1,\"max_hits\":1024}"));
    at(0x2000, 50);    // end outside a region: nothing
    at(0x1000, 100);
    at(0x1000, 100);   // the same pair again is ignored
    at(0x2000, 350);
    at(0x1000, 400);
    at(0x2000, 410);
    std::string dump = debug_cmd("cyc_watch_dump");
    // A region hit carries the end's pc and the cycles since the anchor: 350 - 100 = 250, then 410
    // - 400 = 10.
    EXPECT_TRUE(has(dump, "\"hits\":2,\"entries\":[{\"hit_index\":0,\"pc\":\"0x00002000\",\"cycles\":250},"
                          "{\"hit_index\":1,\"pc\":\"0x00002000\",\"cycles\":10}]}")) << dump;
}

TEST_F(PcWatch, ProbeArmingAndHits) {
    // In the pcs lists, four entries come down to two, since 0x80044580 and 0x00044580 share one
    // physical address and 0 is not counted; eighteen entries are cut to sixteen.
    struct Case {
        const char* members;
        const char* want;
    } cases[] = {
        {"\"qz_intro\":0", "{\"id\":0,\"ok\":false,\"error\":\"pc_probe_arm needs pcs=... and/or qz_intro=1..5\"}\n"},
        {"\"qz_intro\":7", "\"n_pcs\":9,\"sample_max\":32,\"qz_intro\":7}"},
        {"\"qz_intro\":3,\"n\":64", "\"n_pcs\":8,\"sample_max\":64,"},
        {"\"qz_intro\":3,\"n\":1", "\"n_pcs\":8,\"sample_max\":1,"},
        {"\"qz_intro\":3,\"n\":500", "\"error\":\"n: not a whole number from 1 to 64: the number \\\"500\\\" ("},
        {"\"qz_intro\":3,\"n\":0", "\"error\":\"n: not a whole number from 1 to 64: the number \\\"0\\\" ("},
        {"\"qz_intro\":3,\"n\":6.5", "\"error\":\"n: not a whole number from 1 to 64: the number \\\"6.5\\\" ("},
        {"\"pcs\":\"0x80044580, 0x00044580\\t0 0x10\"", "\"n_pcs\":2,"},
        {"\"pcs\":\"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18\"", "\"n_pcs\":16,"},
    };
    for (const Case& c : cases) EXPECT_TRUE(has(debug_cmd("pc_probe_arm", c.members), c.want)) << c.members;
    ASSERT_TRUE(has(debug_cmd("pc_probe_arm", "\"pcs\":\"0x80010000\",\"n\":1"), "\"armed\":1,\"n_pcs\":1,\"sample_max\":1,"));
    // gpr[8] is t0: the first hit finds it 0 and the second 7, one for each counter. Both hits
    // count, but n was 1, so samples_n stops at 1.
    cpu.gpr[8] = 0;
    at(0x80010000, 1);
    cpu.gpr[8] = 7, cpu.gpr[4] = 2;
    at(0x80010000, 2);
    at(0x80020000, 3);
    std::string dump = debug_cmd("pc_probe_dump");
    EXPECT_TRUE(json_valid(dump)) << dump;
    EXPECT_TRUE(has(dump, "\"samples_n\":1,\"slots\":[{\"pc\":\"0x00010000\",\"count\":2,\"t0_zero\":1,"
                          "\"t0_nonzero\":1,\"last_t0\":\"0x00000007\",")) << dump;
    EXPECT_TRUE(has(dump, "\"last_mode\":2,")) << dump;
    EXPECT_TRUE(has(dump, "\"samples\":[{\"pc\":\"0x00010000\",\"frame\":")) << dump;
    EXPECT_EQ(debug_cmd("pc_probe_clear"), "{\"id\":0,\"ok\":true}\n");
    // Clearing removes the pcs and samples but leaves sample_max at the last armed value, 1.
    EXPECT_TRUE(has(debug_cmd("pc_probe_dump"), "\"armed\":0,\"n_pcs\":0,\"sample_max\":1,\"samples_n\":0,\"slots\":[],"
                                          "\"samples\":[]}"));
}

}  // namespace
