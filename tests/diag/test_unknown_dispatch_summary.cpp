// The distinct-address table behind the unknown-dispatch summary: the largest
// count first, and refilled from the ring after each summary.
#include <gtest/gtest.h>

#include <vector>

#include "diag/crash_trace.h"
#include "diag/debug_server.h"

TEST(UnknownDispatchSummary, LargestFirstThenRefilledFromTheRing) {
    crash_trace_unknown_reset();
    // 0x300 comes first in time, 0x100 first in the table (its probe slot is lower).
    for (uint32_t phys : {0x300u, 0x200u, 0x300u, 0x200u, 0x100u, 0x200u, 0x100u})
        psx_unknown_dispatch_record(0x80000000u | phys, phys, 0, 0, 0);
    struct Want {
        uint32_t phys;
        uint64_t count;
    };
    // Two summaries in a row report the same counts: the ring still holds the records.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<Want> got;
        uint32_t phys = 0;
        uint64_t count = 0;
        while (crash_trace_unknown_take_largest(&phys, &count)) got.push_back({phys, count});
        ASSERT_EQ(got.size(), 3u) << pass;
        EXPECT_EQ(got[0].phys, 0x200u);
        EXPECT_EQ(got[0].count, 3u);
        EXPECT_EQ(got[1].phys, 0x100u);  // equal counts: the table order decides
        EXPECT_EQ(got[1].count, 2u);
        EXPECT_EQ(got[2].phys, 0x300u);
        EXPECT_EQ(got[2].count, 2u);
        crash_trace_unknown_rebuild();
        EXPECT_EQ(crash_trace_unknown_unique_count(), 3u);
        EXPECT_EQ(crash_trace_unknown_unique_hits(0x200), 3u);
    }
}
