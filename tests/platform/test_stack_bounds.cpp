/*
 * Checks the stack range reported for the calling thread, and how a range set by hand takes its
 * place until it is cleared. Usage is compared at two depths, and a second thread must report a
 * range apart from the first one's.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/stack_bounds.h"

namespace {

__attribute__((noinline)) uintptr_t in_use_deeper(int depth) {
    volatile char pad[4096];
    pad[0] = (char)depth;
    uintptr_t r = depth ? in_use_deeper(depth - 1) : platform_stack_in_use();
    // Touching pad after the call keeps this frame alive during the recursion, so a depth of 16
    // adds at least 16 * 4096 = 65536 bytes.
    pad[1] = pad[0];
    return r;
}

TEST(StackBounds, TheThreadStackHoldsTheCallersFrame) {
    uintptr_t lo = 0, hi = 0;
    ASSERT_EQ(platform_stack_bounds(&lo, &hi), 1);
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    EXPECT_LT(lo, here);
    EXPECT_LT(here, hi);
    uintptr_t shallow = platform_stack_in_use();
    EXPECT_GT(shallow, 0u);
    EXPECT_GE(in_use_deeper(16), shallow + 16 * 4096);
}

TEST(StackBounds, EachThreadSeesItsOwnStack) {
    uintptr_t lo = 0, hi = 0, tlo = 0, thi = 0;
    platform_stack_bounds(&lo, &hi);
    std::thread t([&] { platform_stack_bounds(&tlo, &thi); });
    t.join();
    EXPECT_NE(thi, 0u);
    EXPECT_TRUE(thi <= lo || tlo >= hi) << "the stacks do not overlap";
}

TEST(StackBounds, AFiberStackReplacesTheThreadsUntilCleared) {
    // Only the addresses of this array matter; no code runs on it.
    alignas(16) static char fiber[65536];
    uintptr_t flo = (uintptr_t)fiber, fhi = flo + sizeof fiber, lo, hi;
    platform_stack_bounds_set_current(flo, fhi);
    platform_stack_bounds(&lo, &hi);
    EXPECT_EQ(lo, flo);
    EXPECT_EQ(hi, fhi);
    EXPECT_EQ(platform_stack_in_use(), 0u) << "this frame is not on that stack";
    // Zeros bring back the thread's own range; without this, later calls on this thread would
    // still see the array.
    platform_stack_bounds_set_current(0, 0);
    platform_stack_bounds(&lo, &hi);
    EXPECT_NE(lo, flo);
}

}  // namespace
