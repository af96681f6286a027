// The one monotonic clock: it never goes back, and a sleep until a deadline
// on it does not return early.
#include <gtest/gtest.h>

#include "platform/host_clock.h"

namespace {

TEST(HostClock, MonotonicAndDeadlineSleepReachesItsDeadline) {
    const uint64_t a = platform_monotonic_ns();
    const uint64_t deadline = a + 2000000u;  // 2 ms
    platform_sleep_until_ns(deadline);
    const uint64_t b = platform_monotonic_ns();
    EXPECT_GE(b, deadline);
    platform_sleep_until_ns(a);  // a deadline already passed returns at once
    EXPECT_GE(platform_monotonic_ns(), b);
}

}  // namespace
