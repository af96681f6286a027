/*
 * Checks two recording rings, one for events and one for device activity, through the debug
 * server's commands. Each test records a few entries by calling the recorder directly, then asks
 * for listings, clears and bad arguments and compares the replies. The rings outlive a test, so
 * each test empties its own ring before it counts on totals.
 */
#include <gtest/gtest.h>

#include <string>

#include "diag/device_trace.h"
#include "diag/event_ring.h"
#include "diag/trace_hooks.h"
#include "tests/diag/debug_client.h"
#include "tests/diag/json_check.h"
#include "tests/diag/reply_text.h"
#include "tests/testkit/temp_dir.h"

namespace {


class DebugRings : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(debug_server_start_for_test()); }
};

TEST_F(DebugRings, EventRingTailDumpAndClear) {
    // The dump takes a plain file name in the working folder, so the temporary folder has to be in
    // place before a dump is asked for.
    TempDir tmp(true);
    event_ring_clear();
    // These get seq 0 to 2, so a tail of one shows seq 2 while total still says 3.
    for (uint32_t i = 0; i < 3; ++i) event_ring_record(5, i);
    // n is one from 1 to 4000: 0 is refused naming the range.
    const std::string tail = debug_request("{\"cmd\":\"event_ring_tail\",\"n\":1}");
    EXPECT_TRUE(has(tail, "{\"id\":0,\"ok\":true,\"ring\":{\"total\":3,\"events\":[{\"seq\":2,")) << tail;
    EXPECT_TRUE(json_valid(tail)) << tail;
    EXPECT_TRUE(reply_is(debug_request("{\"cmd\":\"event_ring_tail\",\"n\":0}"),
                         refused("n: not a whole number from 1 to 4000", given_number("0"))));
    EXPECT_TRUE(reply_is(debug_request("{\"cmd\":\"event_ring_tail\",\"n\":\"abc\"}"),
                         refused("n: not a whole number from 1 to 4000", given_string("abc"))));
    EXPECT_EQ(debug_request("{\"cmd\":\"event_ring_dump\",\"path\":\"ring.json\"}"),
              "{\"id\":0,\"ok\":true,\"file\":\"ring.json\",\"entries\":3}\n");
    EXPECT_TRUE(json_valid(read_file("ring.json")));
    for (const char* path : {"../ring.json", "/tmp/ring.json", ".."})
        EXPECT_TRUE(reply_is(debug_request(std::string("{\"cmd\":\"event_ring_dump\",\"path\":\"") + path + "\"}"),
                             refused("path: not a plain file name in the working folder", given_string(path))))
            << path;
    // A refused path must also leave no file behind, checked here for the one that climbs out of
    // the folder.
    EXPECT_FALSE(file_exists(tmp.path() + "/../ring.json"));
    EXPECT_EQ(debug_request("event_ring_clear"), "{\"id\":0,\"ok\":true,\"cleared\":true}\n");
    EXPECT_EQ(debug_request("event_ring_tail"), "{\"id\":0,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n");
}

TEST_F(DebugRings, DeviceTraceControlAndDump) {
    EXPECT_EQ(debug_request("{\"cmd\":\"devtrace_ctl\",\"reset\":1,\"arm\":1}"),
              "{\"id\":0,\"ok\":true,\"armed\":1,\"total\":0}\n");
    // arm acts on 0 and 1; 5 is neither, so the trace stays armed and no error is given.
    EXPECT_EQ(debug_request("{\"cmd\":\"devtrace_ctl\",\"arm\":5}"), "{\"id\":0,\"ok\":true,\"armed\":1,\"total\":0}\n");
    std::string dump = debug_request("{\"cmd\":\"devtrace_dump\",\"cyc_lo\":10,\"src\":2}");
    EXPECT_TRUE(has(dump, "{\"id\":0,\"ok\":true,\"total\":0,\"armed\":1,\"count\":0,\"events\":[]")) << dump;
    EXPECT_TRUE(json_valid(dump)) << dump;
    device_trace_note(2, 7);
    device_trace_note(0, 0);
    device_trace_note(2, 8);
    // The source filter applies after the fetch; the cycle window uses the given bounds.
    dump = debug_request("{\"cmd\":\"devtrace_dump\",\"src\":2}");
    // count is the number fetched, taken before the source filter: three notes are fetched, and
    // only the two from source 2 are emitted.
    EXPECT_TRUE(has(dump, "\"total\":3,\"armed\":1,\"count\":3,")) << dump;
    EXPECT_TRUE(has(dump, "\"emitted\":2")) << dump;
    // The 0 relies on all three notes carrying cycle numbers below 10.
    EXPECT_TRUE(has(debug_request("{\"cmd\":\"devtrace_dump\",\"cyc_lo\":10}"), "\"emitted\":0")) << dump;
    // A cycle bound that is no 64-bit number is refused by name, not read as no bound.
    EXPECT_TRUE(reply_is(debug_request("{\"cmd\":\"devtrace_dump\",\"cyc_hi\":\"12x\"}"),
                         refused("cyc_hi: not a whole number from 0 to 9223372036854775807", given_string("12x"))));
    EXPECT_TRUE(reply_is(debug_request("{\"cmd\":\"devtrace_dump\",\"cyc_lo\":\"-1\"}"),
                         refused("cyc_lo: not a whole number from 0 to 9223372036854775807", given_string("-1"))));
    // Setup does not touch this trace, so it is emptied and disarmed here for whatever runs next.
    EXPECT_EQ(debug_request("{\"cmd\":\"devtrace_ctl\",\"reset\":1,\"arm\":0}"),
              "{\"id\":0,\"ok\":true,\"armed\":0,\"total\":0}\n");
}

}  // namespace
