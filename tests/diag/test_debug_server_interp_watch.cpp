/*
 * Checks the commands that arm and list the interpreter's recorders: instruction freeze, address
 * windows, capture freeze and trace rings. No guest code is run; the tests write the recorders'
 * globals and push ring entries directly, then compare them with what the commands report, or send
 * a command and look at the globals. A command with members changes settings, while the same
 * command without them reports the current ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/frame_counters.h"
#include "core/memory.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fntrace.h"
#include "exec/xprobe.h"
#include "tests/diag/debug_client.h"
#include "tests/diag/json_check.h"
#include "tests/diag/reply_text.h"

namespace {


// Starts the server and resets nothing itself. The windows, rings and frame counter are globals,
// so a test sets or clears those it is about to check.
class InterpWatch : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(debug_server_start_for_test()); }
};

TEST_F(InterpWatch, InsnFreezeAddressForms) {
    // Set by hand so that the 0 checked after the command shows that arming a freeze also releases
    // an earlier one.
    g_insn_log_frozen = 1;
    // The top bit is dropped: 80044580 in hexadecimal is stored as 0x00044580. Without "nth" it is
    // 1.
    EXPECT_EQ(debug_cmd("insn_freeze", "\"addr\":\"80044580\""),
              "{\"id\":0,\"ok\":true,\"freeze_addr\":\"0x00044580\",\"nth\":1}\n");
    EXPECT_EQ(g_insn_log_frozen, 0);
    // A bare number is its decimal value: 80044580 is 0x04C56224. A negative one is
    // no address and changes nothing.
    EXPECT_EQ(debug_cmd("insn_freeze", "\"addr\":80044580,\"nth\":0"),
              "{\"id\":0,\"ok\":true,\"freeze_addr\":\"0x04C56224\",\"nth\":0}\n");
    EXPECT_TRUE(reply_is(debug_cmd("insn_freeze", "\"addr\":-1,\"nth\":5"),
                         refused("addr: not a hexadecimal number of at most 32 bits", given_number("-1"))));
    // The address of the decimal request above, now in hexadecimal; both spellings must give the
    // same result.
    EXPECT_EQ(debug_cmd("insn_freeze", "\"addr\":\"4C56224\",\"nth\":0"),
              "{\"id\":0,\"ok\":true,\"freeze_addr\":\"0x04C56224\",\"nth\":0}\n");
    // Without "addr" the address stays.
    EXPECT_TRUE(has(debug_cmd("insn_freeze", "\"nth\":3"), "\"freeze_addr\":\"0x04C56224\",\"nth\":3}"));
    // Written directly, because nothing is executed here that would raise the count.
    g_insn_freeze_count = 2;
    EXPECT_EQ(debug_cmd("insn_freeze_status"), "{\"id\":0,\"ok\":true,\"freeze_addr\":\"0x04C56224\",\"nth\":3,\"count\":2,"
                                         "\"frozen\":0,\"insn_log_seq\":0}\n");
    std::string snap = debug_cmd("insn_freeze_snapshot");
    EXPECT_TRUE(json_valid(snap) && has(snap, "\"regs\":{\"zero\":\"0x00000000\",\"at\"") &&
                has(snap, "\"ra\":\"0x00000000\"}}"))
        << snap;
}

// The cases run in order and each starts from the window the one before it left. A lone "lo" is
// refused and keeps 0x1000 to 0x2000, while an empty window such as 5 to 5 is stored but does not
// record.
TEST_F(InterpWatch, CallRetWatchForms) {
    struct Case {
        const char* members;
        const char* want;
        // The window expected in the globals after the request, also when the request is refused.
        uint32_t lo, hi;
    } cases[] = {
        {"\"lo\":\"1000\",\"hi\":\"2000\"", "\"lo\":\"0x00001000\",\"hi\":\"0x00002000\",\"armed\":true}", 0x1000, 0x2000},
        {"\"lo\":\"3000\"", "\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x00001000\"", 0x1000,
         0x2000},
        {"\"disarm\":true", "\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}", 0, 0},
        {"\"lo\":\"5\",\"hi\":\"5\"", "\"armed\":false,\"note\":\"empty window (hi <= lo) - NOT recording\"}", 5, 5},
        {"\"disarm\":1", "\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}", 0, 0},
        {"\"lo\":\"0\"", "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}", 0, 0},
    };
    for (const Case& c : cases) {
        std::string reply = debug_cmd("callret_watch", c.members);
        EXPECT_TRUE(has(reply, c.want)) << c.members << " -> " << reply;
        EXPECT_EQ(g_callret_lo, c.lo) << c.members;
        EXPECT_EQ(g_callret_hi, c.hi) << c.members;
    }
    g_callret_lo = 0x100, g_callret_hi = 0x200;
    // The push returns a reference to the new entry, so its pc can be filled in afterwards; 0x150
    // lies inside the window.
    trace_ring_push(g_callret_ring).pc = 0x150;
    std::string list = debug_cmd("callret_watch");
    EXPECT_TRUE(json_valid(list)) << list;
    EXPECT_TRUE(has(list, "\"armed\":true,\"lo\":\"0x00000100\",\"hi\":\"0x00000200\",\"total\":1,\"entries\":[{\"cyc\":"))
        << list;
    EXPECT_TRUE(has(list, "\"pc\":\"0x00000150\"")) << list;
    // Closes the window, so that it does not stay armed after the test.
    debug_cmd("callret_watch", "\"disarm\":1");
}

// Each setting is sent and then found in a reply, with nothing recorded yet.
TEST_F(InterpWatch, SettingsOnlyWatches) {
    // With lo above hi the bounds are kept but the watch stays unarmed; the request without
    // members shows the same bounds.
    EXPECT_TRUE(has(debug_cmd("s3_smear_watch", "\"lo\":\"100\",\"hi\":\"80\""), "\"armed\":false,\"lo\":\"0x00000100\","));
    EXPECT_TRUE(has(debug_cmd("s3_smear_watch"), "\"armed\":false,\"lo\":\"0x00000100\",\"hi\":\"0x00000080\""));
    EXPECT_TRUE(has(debug_cmd("ra_load_watch", "\"value\":\"80012340\""), "\"watch\":\"0x80012340\",\"valid\":0,"));
    EXPECT_TRUE(has(debug_cmd("insn_freeze_target", "\"target\":\"0x80010000\""), "\"freeze_on_target\":\"0x80010000\""));
    // At frame 10 a freeze frame of 0 freezes nothing, while frame 7 has already passed and
    // freezes at once.
    s_frame_count = 10;
    EXPECT_EQ(debug_cmd("capture_freeze", "\"frame\":0"),
              "{\"id\":0,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":10,\"frozen\":0}\n");
    EXPECT_TRUE(has(debug_cmd("capture_freeze", "\"frame\":7"), "\"frozen\":1}"));
    EXPECT_TRUE(has(debug_cmd("capture_freeze"), "\"freeze_frame\":7,"));
}

// Lists give the total pushed but only the newest entries asked for, oldest of them first.
TEST_F(InterpWatch, GuestRingsListTheNewest) {
    trace_ring_clear(g_disp_tail);
    EXPECT_EQ(debug_cmd("disp_ring"), "{\"id\":0,\"ok\":true,\"total\":0,\"entries\":[]}\n");
    // Sequence, cycle and target all follow i, so the last ten of 1000 start at 990, whose target
    // ends in 0x3DE.
    for (uint32_t i = 0; i < 1000; ++i) trace_ring_push(g_disp_tail) = DispTailEntry{i, 0x80000000u + i, 0, 0};
    std::string list = debug_cmd("disp_ring", "\"count\":10");
    EXPECT_TRUE(json_valid(list)) << list;
    EXPECT_TRUE(has(list, "\"total\":1000,\"entries\":[{\"seq\":990,\"cycle\":990,\"target\":\"0x800003DE\""))
        << list;
    EXPECT_TRUE(has(list, "{\"seq\":999,")) << list;
    trace_ring_clear(g_d44_ring);
    // The record is filled by position, with the new value 5 before the old value 4, while the
    // reply lists old first. The values differ so that swapped members would show.
    trace_ring_put(g_d44_ring, D44Record{0, 5, 4, 0x80010000, 1, 2, 0x100, 0x10, 3});
    EXPECT_EQ(debug_cmd("d44_ring"), "{\"id\":0,\"ok\":true,\"total\":1,\"entries\":[{\"seq\":0,\"frame\":3,"
                               "\"old\":\"0x00000004\",\"new\":\"0x00000005\",\"store_pc\":\"0x80010000\","
                               "\"dma_depth\":1,\"dma_ch\":2,\"dma_madr\":\"0x00000100\",\"dma_bcr\":\"0x00000010\"}]}\n");
}

}  // namespace
