/*
 * Switches between an adopted thread and fibers created on it, checking the order in which they
 * run, what may be deleted and which stack range is reported. A test adopts the thread, creates a
 * fiber with a Shared as its argument, switches to it and reads the results once the fiber
 * switches back. Both sides run in turn on one thread, so Shared needs no lock, but main must be
 * set before the first switch because the fiber returns through it.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/psx_fiber_host.h"
#include "platform/stack_bounds.h"

namespace {

struct Shared {
    PsxHostFiber* main = nullptr;
    PsxHostFiber* other = nullptr;
    std::string log;
    uintptr_t frame = 0;
    uintptr_t lo = 0, hi = 0;
    uintptr_t platform_lo = 0, platform_hi = 0;  // what the host-stack limit sees
    uintptr_t in_use_shallow = 0, in_use_deep = 0;
};

void ping(void* p) {
    Shared* s = static_cast<Shared*>(p);
    s->log += "B1";
    psx_fiber_host_switch(s->main);
    s->log += "B2";
    // Finished: hand back for good, as a thread fiber does.
    psx_fiber_host_switch(s->main);
    ADD_FAILURE() << "a finished fiber was resumed";
    // Keeps the entry function from returning, however often the fiber is resumed.
    for (;;) psx_fiber_host_switch(s->main);
}

TEST(FiberHost, SwitchesAToBToAAndTheFinishedFiberHandsBack) {
    Shared s;
    s.main = psx_fiber_host_adopt_thread();
    ASSERT_NE(s.main, nullptr);
    EXPECT_EQ(psx_fiber_host_adopt_thread(), s.main);  // adopting twice answers the running fiber
    EXPECT_EQ(psx_fiber_host_current(), s.main);
    s.other = psx_fiber_host_create(64 * 1024, ping, &s);
    ASSERT_NE(s.other, nullptr);
    EXPECT_EQ(s.log, "");  // nothing runs before the first switch

    psx_fiber_host_switch(s.other);
    s.log += "A1";
    EXPECT_EQ(psx_fiber_host_current(), s.main);
    psx_fiber_host_switch(s.other);
    s.log += "A2";
    // The first switch logs B1 and comes back for A1; the second resumes ping after its own first
    // switch, logs B2 and comes back for A2.
    EXPECT_EQ(s.log, "B1A1B2A2");

    EXPECT_EQ(psx_fiber_host_delete(s.main), 0);  // the adopted thread is never freed
    EXPECT_EQ(psx_fiber_host_delete(s.other), 1);
    EXPECT_EQ(psx_fiber_host_delete(nullptr), 0);
}

TEST(FiberHost, CreateNeedsAnAdoptedThreadAndAStart) {
    // Adoption is per thread and lasts: a thread of its own has not adopted yet.
    std::thread([] {
        EXPECT_EQ(psx_fiber_host_current(), nullptr);
        EXPECT_EQ(psx_fiber_host_create(65536, ping, nullptr), nullptr);
    }).join();
    ASSERT_NE(psx_fiber_host_adopt_thread(), nullptr);
    // The thread is adopted by now, so the missing start function alone makes this fail.
    EXPECT_EQ(psx_fiber_host_create(65536, nullptr, nullptr), nullptr);
}

// Each level must keep its own 512-byte frame: noinline and the volatile array prevent merging,
// and adding pad[0], which is 0, after the call rules out a tail call without changing the result.
__attribute__((noinline)) uintptr_t recurse(int depth) {
    volatile char pad[512];
    pad[0] = 0;
    if (depth == 0) return psx_fiber_host_stack_in_use();
    uintptr_t r = recurse(depth - 1);
    return r + static_cast<uintptr_t>(pad[0]);
}

void measure(void* p) {
    Shared* s = static_cast<Shared*>(p);
    s->frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // A null fiber asks for the one running now, so these bounds must match those the test gets by
    // handle from outside.
    psx_fiber_host_stack_bounds(nullptr, &s->lo, &s->hi);
    platform_stack_bounds(&s->platform_lo, &s->platform_hi);
    s->in_use_shallow = psx_fiber_host_stack_in_use();
    s->in_use_deep = recurse(40);
    psx_fiber_host_switch(s->main);
    for (;;) psx_fiber_host_switch(s->main);
}

TEST(FiberHost, StackBoundsCoverTheRunningFiberAndInUseGrowsWithDepth) {
    Shared s;
    s.main = psx_fiber_host_adopt_thread();
    uintptr_t mlo = 0, mhi = 0;
    ASSERT_EQ(psx_fiber_host_stack_bounds(nullptr, &mlo, &mhi), 1);
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    EXPECT_TRUE(here >= mlo && here < mhi);
    EXPECT_GT(psx_fiber_host_stack_in_use(), 0u);

    s.other = psx_fiber_host_create(100 * 1024, measure, &s);
    ASSERT_NE(s.other, nullptr);
    uintptr_t flo = 0, fhi = 0;
    // The bounds are already known before the fiber has run for the first time.
    ASSERT_EQ(psx_fiber_host_stack_bounds(s.other, &flo, &fhi), 1);
    // Only a lower limit is checked, so the stack may be larger than the size asked for.
    EXPECT_GE(fhi - flo, 100u * 1024u);
    EXPECT_TRUE(fhi <= mlo || flo >= mhi);  // a stack of its own

    psx_fiber_host_switch(s.other);
    EXPECT_EQ(s.lo, flo);
    EXPECT_EQ(s.hi, fhi);
    EXPECT_TRUE(s.frame >= flo && s.frame < fhi);
    EXPECT_EQ(s.platform_lo, flo);
    EXPECT_EQ(s.platform_hi, fhi);
    uintptr_t plo = 0, phi = 0;
    ASSERT_EQ(platform_stack_bounds(&plo, &phi), 1);
    EXPECT_TRUE(here >= plo && here < phi);  // back on the thread's own stack
    EXPECT_GT(s.in_use_shallow, 0u);
    // Well below the 100 KiB stack, so a result that reported the whole stack as used would fail.
    EXPECT_LT(s.in_use_shallow, 16u * 1024u);
    // Forty levels of 512 bytes add at least 20480 bytes to the shallow reading.
    EXPECT_GE(s.in_use_deep, s.in_use_shallow + 40u * 512u);
    EXPECT_EQ(psx_fiber_host_delete(s.other), 1);
}

}  // namespace
