/*
 * Runs the trace range parser over a table of texts, where the result is the number of ranges, -1
 * for bad input or -2 for more ranges than max, then checks the parsed bounds. The starvation ring
 * test expects a reply with no entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "diag/starvation_ring.h"
#include "diag/trace_ranges.h"

namespace {

TEST(TraceRanges, ParsesAndRejects) {
    struct Case {
        const char* text;
        int max;
        int expect;
    } cases[] = {
        {" 0x80001000 , 0x80002000 ;\t0x1F800000,0x1F800400 ", 4, 2},
        {"   ", 4, 0},
        {"", 0, 0},
        {"0x2000,0x1000", 4, -1},         // lo not below hi
        {"0xA0001000,0x80001000", 4, -1}, // equal once masked
        {"16,32;", 4, -1},                // trailing semicolon
        {"16,32; ", 4, -1},
        {"-16,32", 4, -1},
        {"16,-32", 4, -1},
        {"16 32", 4, -1},
        {"16,", 4, -1},
        {"0x,32", 4, -1},
        {"16,32 x", 4, -1},
        {"16,0x100000000", 4, -1},        // beyond 32 bits
        {"1,2;3,4;5,6", 2, -2},
        {"1,2", -1, -1},
        {"010,020", 1, 1},
    };
    for (const Case& c : cases) {
        TraceRange out[4]{};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, c.max), c.expect) << '"' << c.text << '"';
    }
    // Both bounds lose their segment bits, so 0x80001000 and 0xA0002000 give 0x1000 and 0x2000. A
    // leading 0 means octal: 010 is 8.
    TraceRange r[2]{};
    ASSERT_EQ(psx_debug_parse_trace_ranges("0x80001000,0xA0002000;010,020", r, 2), 2);
    EXPECT_EQ(r[0].lo, 0x1000u);
    EXPECT_EQ(r[0].hi, 0x2000u);
    EXPECT_EQ(r[1].lo, 8u);
    EXPECT_EQ(r[1].hi, 16u);
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, r, 2), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 2), -1);
}

TEST(StarvationRing, AnswersEmpty) {
    starvation_ring_record(1, 2, 3, 4);
    starvation_watchdog_check();
    // Negative, ordinary and huge counts give the same reply, even after a record.
    for (int64_t count : {int64_t{-5}, int64_t{128}, int64_t{1} << 40}) {
        std::string out;
        ASSERT_EQ(starvation_ring_reply(&out, count, 3), 1);
        EXPECT_EQ(out, "\"total\":0,\"returned\":0,\"entries\":[]");
    }
}

}  // namespace
