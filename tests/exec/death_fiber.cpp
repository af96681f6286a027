// Fatal paths of the thread fibers, through the real fatal halt (the fake one
// throws, which cannot cross a fiber's start routine).
#include <gtest/gtest.h>

#include "tests/exec/fiber_fixture.h"
#include "tests/testkit/temp_dir.h"

// Inside the fixture's namespace: its names stay out of the files compiled with this one.
namespace fiber_fixture {
namespace {

// Every thread i switches on to thread i + 1 as soon as it starts.
void chain(CPUState* ctx) {
    uint32_t self = rd(k_pcb);
    uint32_t next = self + PSX_TCB_SIZE;
    change_thread(ctx, next, 0x80040000);
}

TEST_F(FiberTest, AThirtyThirdThreadHaltsWithTheTableFull) {
    TempDir tmp(true);
    for (uint32_t i = 0; i < 34; ++i) thread(i, 0x80050000, i);
    g_code[0x80050000] = chain;
    run_as(0);
    EXPECT_EXIT(change_thread(&m_ctx, tcb(1), 0x80040000), ::testing::ExitedWithCode(1),
                "BIOS thread fiber table full");
    EXPECT_EQ(read_file("psx_crash.txt"), "BIOS thread fiber table full\n");
}

TEST_F(FiberTest, ThirtyTwoThreadsFitTheTable) {
    for (uint32_t i = 0; i < 32; ++i) thread(i, 0x80050000, i);
    g_code[0x80050000] = chain;
    run_as(0);
    // Thread 31 switches to 32, which is not runnable: the chain stops there and
    // every fiber hands back in turn.
    EXPECT_EQ(change_thread(&m_ctx, tcb(1), 0x80040000), 0);
    EXPECT_TRUE(psx_fiber_slot(PSX_FIBER_SLOTS - 1)->in_use);
}

}  // namespace
}  // namespace fiber_fixture
