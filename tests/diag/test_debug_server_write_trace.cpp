/*
 * Checks the recorders of guest memory writes and device register accesses, from the hooks in
 * g_psx_diag to the listings of the debug server. One write can reach several stores: a ring of
 * all writes, a main ring and a boot store limited to the armed ranges, and a ring of value
 * changes. The tests call the hooks directly, then compare fragments of the replies. Setup empties
 * the write stores and arms one range, 0x1000 to 0x1010, on which most expected counts depend.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/diag_hooks.h"
#include "core/frame_counters.h"
#include "diag/freeze_dump.h"
#include "tests/diag/debug_client.h"
#include "tests/diag/json_check.h"
#include "tests/diag/reply_text.h"
#include "tests/testkit/temp_dir.h"

namespace {

// Gives uppercase digits without 0x, which the commands read as hex: hex(63 * 16) is 3F0.
std::string hex(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

class WriteTrace : public testing::Test {
protected:
    void SetUp() override {
        s_frame_count = 0;  // records carry the frame; the listings filter on it
        ASSERT_TRUE(debug_server_start_for_test());
        for (const char* c : {"wtrace_reset", "wtrace_boot_reset", "wtrace_all_reset", "wtrace_trans_reset"})
            ASSERT_EQ(debug_cmd(c), k_ok);
        // Replaces the whole list by one range, so the stats report ranges 1. Both ends lose their
        // segment bits and become physical addresses.
        ASSERT_EQ(debug_cmd("wtrace_range", "\"lo\":\"0x80001000\",\"hi\":\"A0001010\""),
                  "{\"id\":0,\"ok\":true,\"lo\":\"0x00001000\",\"hi\":\"0x00001010\"}\n");
    }
    static void store(uint32_t addr, uint32_t old_value, uint32_t value, uint32_t width = 4) {
        g_psx_diag.trace_write_check(addr, old_value, value, width);
    }
};

TEST_F(WriteTrace, ServerStartArmsTheRecorderAndTheDefaultRanges) {
    EXPECT_EQ(g_psx_trace_writes, 1);
    EXPECT_EQ(g_psx_trace_mmio, 1);
    // Empty stores: empty listings and zero bounds.
    for (const char* c : {"wtrace_dump", "wtrace_all_dump", "wtrace_trans_dump"})
        EXPECT_EQ(debug_cmd(c), "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n") << c;
    EXPECT_EQ(debug_cmd("wtrace_stats"),
              "{\"id\":0,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":1}\n");
    EXPECT_EQ(debug_cmd("wtrace_boot_stats"), "{\"id\":0,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,"
                                        "\"newest_seq\":0,\"ranges\":1,\"full\":false}\n");
}

TEST_F(WriteTrace, StoresReachEachStoreByItsRule) {
    store(0x1004, 0, 0x11);       // in range, changes
    store(0x2000, 5, 6, 2);       // outside the ranges: all-writes ring only
    store(0x1008, 0x22, 0x22, 1); // in range, same value: no transition
    std::string dump = debug_cmd("wtrace_dump");
    EXPECT_TRUE(json_valid(dump)) << dump;
    EXPECT_TRUE(has(dump, "\"total\":2,\"available\":2,\"entries\":[{\"seq\":0,\"addr\":\"0x00001004\","
                          "\"old\":\"0x00000000\",\"new\":\"0x00000011\",")) << dump;
    EXPECT_TRUE(has(dump, "\"w\":4,\"dma_ch\":-1},{\"seq\":1,\"addr\":\"0x00001008\"")) << dump;
    EXPECT_TRUE(has(dump, "\"emitted\":2}")) << dump;
    EXPECT_TRUE(has(debug_cmd("wtrace_all_dump", "\"newest\":1"),
                    "\"total\":3,\"available\":3,\"entries\":[{\"seq\":2,\"addr\":\"0x00001008\""));
    // The write to 0x2000 changes 5 to 6 but lies outside the range, so the change ring holds only
    // the write to 0x1004.
    std::string trans = debug_cmd("wtrace_trans_dump");
    EXPECT_TRUE(has(trans, "\"total\":1,") && has(trans, "\"emitted\":1}")) << trans;
    EXPECT_TRUE(has(debug_cmd("wtrace_boot_stats"), "\"total\":2,\"stored\":2,"));
    EXPECT_TRUE(has(debug_cmd("wtrace_stats"), "\"total\":2,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":1,"));
}

TEST_F(WriteTrace, ListingFilters) {
    // Eight halfword writes at 0x1000, 0x1002 and so on to 0x100E, all inside the range. Each goes
    // from 0 to a nonzero value, so the change ring receives all eight too.
    for (uint32_t i = 0; i < 8; ++i) store(0x1000 + 2 * i, 0, i + 1, 2);
    // An addr_hi of 0 is a real bound that shuts out everything, not a missing one. The upper
    // bound is exclusive: 1004 to 1008 keeps 0x1004 and 0x1006. All records are of frame 0, so
    // frame_lo 1 leaves none.
    struct Case {
        const char* members;
        const char* want;
    } cases[] = {
        {"\"addr_hi\":\"0\"", "\"entries\":[],\"emitted\":0}"},
        {"\"addr_lo\":\"1004\",\"addr_hi\":\"1004\"", "\"entries\":[],\"emitted\":0}"},
        {"\"addr_lo\":\"0x1004\",\"addr_hi\":\"0x1008\"", "\"emitted\":2}"},
        {"\"count\":1", "\"emitted\":1}"},
        {"\"count\":2048", "\"emitted\":8}"},
        {"\"count\":0", "\"error\":\"count: not a whole number from 1 to 2048: the number \\\"0\\\" ("},
        {"\"count\":2049", "\"error\":\"count: not a whole number from 1 to 2048: the number \\\"2049\\\" ("},
        {"\"count\":\"0x1FFFFFFFF\"", "\"error\":\"count: not a whole number from 1 to 2048: the string \\\"0x1FFFFFFFF\\\" ("},
        {"\"count\":2,\"newest\":1", "\"entries\":[{\"seq\":7,"},
        {"\"frame_lo\":1", "\"emitted\":0}"},
    };
    for (const Case& c : cases) {
        std::string dump = debug_cmd("wtrace_dump", c.members);
        EXPECT_TRUE(has(dump, c.want)) << c.members << " -> " << dump;
        EXPECT_TRUE(json_valid(dump)) << dump;
    }
    // The transition ring starts at seq_lo, held between the oldest and the total.
    EXPECT_TRUE(has(debug_cmd("wtrace_trans_dump", "\"seq_lo\":\"6\""), "[{\"seq\":6,"));
    EXPECT_TRUE(has(debug_cmd("wtrace_trans_dump", "\"seq_lo\":\"99\""), "\"entries\":[],\"emitted\":0}"));
}

TEST_F(WriteTrace, RangeCommands) {
    // Removes the range from setup, so that the loop fills slots 0 to 63 in order and the next add
    // finds the table full.
    ASSERT_EQ(debug_cmd("wtrace_disarm_all"), k_ok);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(has(debug_cmd("wtrace_arm", "\"lo\":\"" + hex(i * 16) + "\",\"hi\":\"" + hex(i * 16 + 4) + "\""),
                        "\"slot\":" + std::to_string(i)));
    EXPECT_EQ(debug_cmd("wtrace_add", "\"lo\":\"0\",\"hi\":\"4\""),
              "{\"id\":0,\"ok\":false,\"error\":\"max ranges reached\"}\n");
    std::string ranges = debug_cmd("wtrace_ranges");
    EXPECT_TRUE(has(ranges, "\"count\":64,") && has(ranges, "{\"slot\":63,\"lo\":\"0x000003F0\"")) << ranges;
    EXPECT_TRUE(json_valid(ranges));
    EXPECT_EQ(debug_cmd("wtrace_del", "\"slot\":0"), k_ok);
    // Deleting slot 0 moves the rest down: the range that began at 0x10 is now slot 0. A slot
    // number is therefore only good until the next deletion, and 63 is now past the end.
    EXPECT_TRUE(has(debug_cmd("wtrace_ranges"), "\"count\":63,\"ranges\":[{\"slot\":0,\"lo\":\"0x00000010\""));
    EXPECT_EQ(debug_cmd("wtrace_disarm", "\"slot\":63"), "{\"id\":0,\"ok\":false,\"error\":\"invalid slot\"}\n");
    EXPECT_EQ(debug_cmd("wtrace_arm", "\"hi\":\"4\""), "{\"id\":0,\"ok\":false,\"error\":\"missing lo\"}\n");
    EXPECT_EQ(debug_cmd("wtrace_range", "\"lo\":\"4\""), "{\"id\":0,\"ok\":false,\"error\":\"missing hi\"}\n");
    // Equal ends leave nothing armed, so stores are no longer recorded.
    EXPECT_TRUE(has(debug_cmd("wtrace_range", "\"lo\":\"1000\",\"hi\":\"1000\""), "\"ok\":true"));
    store(0x1000, 0, 1);
    EXPECT_TRUE(has(debug_cmd("wtrace_stats"), "\"total\":0,") && has(debug_cmd("wtrace_stats"), "\"ranges\":0}"));
}

TEST_F(WriteTrace, BootSummaryPerAddress) {
    // Eleven writes, numbered 0 to 10. The old value passed is always 0, so transitions are judged
    // from one new value to the next: the second 0xFF adds none, which leaves 10. The list keeps
    // the first eight, while transition_count gives them all.
    const uint32_t values[] = {0, 0xFF, 0xFF, 0xFFFF, 7, 1, 2, 3, 4, 5, 6};
    for (uint32_t v : values) store(0x1000, 0, v);
    store(0x1004, 0, 0);
    // A third address with max_addrs 2: the write is counted in total and stored, but the address
    // gets no entry, which sets overflow.
    store(0x1008, 0, 9);
    std::string s = debug_cmd("wtrace_boot_summary", "\"max_addrs\":2");
    EXPECT_TRUE(json_valid(s)) << s;
    EXPECT_TRUE(has(s, "\"total\":13,\"stored\":13,\"distinct\":2,\"overflow\":true,")) << s;
    EXPECT_TRUE(has(s, "\"writes\":11,") && has(s, "\"nonzero_writes\":10,\"min_new\":\"0x00000000\","
                                                   "\"max_new\":\"0x0000FFFF\",\"or_new\":\"0x0000FFFF\","
                                                   "\"has_ff\":true,\"has_ffff\":true,\"first_nonzero_seq\":1,"))
        << s;
    EXPECT_TRUE(has(s, "\"transitions\":[\"0x00000000\",\"0x000000FF\",\"0x0000FFFF\",\"0x00000007\","
                       "\"0x00000001\",\"0x00000002\",\"0x00000003\",\"0x00000004\"],\"transition_count\":10}"))
        << s;
    // The address that only wrote zero has no first-nonzero fields.
    EXPECT_TRUE(has(s, "\"has_ffff\":false,\"transitions\":[\"0x00000000\"],\"transition_count\":1}]}")) << s;
    // The address limit applies to the summary alone; the thirteenth write, numbered 12, is in the
    // store.
    EXPECT_TRUE(has(debug_cmd("wtrace_boot_dump", "\"newest\":1,\"count\":1"), "[{\"seq\":12,\"addr\":\"0x00001008\""));
}

TEST_F(WriteTrace, MmioReadRangesAndWriteRing) {
    // Setup leaves these two rings alone, and the checks below expect both to start at seq 0.
    ASSERT_EQ(debug_cmd("rtrace_clear"), k_ok);
    ASSERT_EQ(debug_cmd("mmio_clear"), k_ok);
    g_psx_diag.trace_mmio_read(0x1F801070, 0x5, 4);   // I_STAT: a default range
    g_psx_diag.trace_mmio_read(0x1F801810, 0x1, 4);   // GPUREAD: not traced
    // The write ring does not go by the read ranges: the address just skipped as a read is
    // recorded as a write.
    g_psx_diag.trace_mmio_write(0x1F801810, 0xE1000000, 4);
    std::string dump = debug_cmd("rtrace_dump");
    EXPECT_TRUE(json_valid(dump)) << dump;
    EXPECT_TRUE(has(dump, "\"total\":1,\"available\":1,\"entries\":[{\"seq\":0,\"addr\":\"0x1F801070\","
                          "\"val\":\"0x00000005\",")) << dump;
    // The address filter is exact: the KSEG1 form matches nothing.
    EXPECT_TRUE(has(debug_cmd("rtrace_dump", "\"addr\":\"1F801070\""), "\"emitted\":1}"));
    EXPECT_TRUE(has(debug_cmd("rtrace_dump", "\"addr\":\"BF801070\""), "\"emitted\":0}"));
    EXPECT_TRUE(has(debug_cmd("mmio_dump"), "{\"seq\":0,\"addr\":\"0x1F801810\",\"val\":\"0xE1000000\""));
    EXPECT_EQ(debug_cmd("rtrace_stats"), "{\"id\":0,\"ok\":true,\"total\":1,\"capacity\":262144,\"oldest_seq\":0,"
                                   "\"newest_seq\":0,\"ranges\":2}\n");
}

TEST_F(WriteTrace, ReadRangesStopAtEight) {
    std::string ranges = debug_cmd("rtrace_ranges");
    // Steps over the eight characters of the key to its value. One digit is enough, as there are
    // at most eight ranges.
    int count = ranges[ranges.find("\"count\":") + 8] - '0';
    // Each pass arms the same range again and gets a slot of its own, so duplicates are not
    // merged.
    for (int i = count; i < 8; ++i)
        EXPECT_TRUE(has(debug_cmd("rtrace_arm", "\"lo\":\"1F801810\",\"hi\":\"1F801814\""), "\"slot\":" + std::to_string(i)));
    EXPECT_EQ(debug_cmd("rtrace_arm", "\"lo\":\"0\",\"hi\":\"4\""),
              "{\"id\":0,\"ok\":false,\"error\":\"max ranges reached\"}\n");
    // However many copies of the range cover this address, the read is recorded once.
    g_psx_diag.trace_mmio_read(0x1F801810, 0x1, 4);
    EXPECT_TRUE(has(debug_cmd("rtrace_dump", "\"addr\":\"1F801810\""), "\"emitted\":1}"));
}

// The freeze dump's two write sections hold the newest records, oldest first,
// at most the section's cap: 262,144 all-writes records, 65,536 main-ring ones.
TEST_F(WriteTrace, FreezeDumpShowsTheNewestWrites) {
    // Cycles through the four words 0x1000 to 0x100C with i as the old value, so address and value
    // can be worked out from the sequence number.
    for (uint32_t i = 0; i < 70000; ++i) store(0x1000 + 4 * (i & 3), i, i + 1);
    // Outside the armed range, so it enters the all-writes ring as number 70000 but not the main
    // ring.
    store(0x3000, 0, 9);
    TempDir tmp(true);
    ASSERT_EQ(freeze_dump_write(FreezeDumpValues{}), 1);
    std::string dump;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) dump = read_file(e.path().string());
    ASSERT_TRUE(json_valid(dump)) << dump.substr(0, 400);
    const size_t all = dump.find("\"wtrace_all\":[{\"seq\":0,\"addr\":\"0x00001000\",\"new\":\"0x00000001\",");
    EXPECT_NE(all, std::string::npos);
    EXPECT_NE(dump.find("{\"seq\":70000,\"addr\":\"0x00003000\",\"new\":\"0x00000009\","), std::string::npos);
    // 70,000 main-ring records: the section starts at 70,000 - 65,536.
    EXPECT_NE(dump.find("\"wtrace\":[{\"seq\":4464,\"addr\":\"0x00001000\",\"old\":\"0x00001170\","), std::string::npos)
        << dump.substr(dump.find("\"wtrace\":"), 300);
    // The last main-ring record has 69999 & 3 = 3, hence 0x100C. The first one kept, 4464, has
    // 4464 & 3 = 0, hence 0x1000, and the old value 0x1170.
    EXPECT_NE(dump.find("{\"seq\":69999,\"addr\":\"0x0000100C\","), std::string::npos);
    // The search starts at the main section because the all-writes section before it does hold a
    // record 4463.
    EXPECT_EQ(dump.find("{\"seq\":4463,", dump.find("\"wtrace\":[")), std::string::npos);
}

}  // namespace
