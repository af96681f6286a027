#include <gtest/gtest.h>

#include "core/interrupts.h"
#include "tests/exec/fiber_fixture.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"

// Inside the fixture's namespace: its names stay out of the files compiled with this one.
namespace fiber_fixture {
namespace {

class FiberSpyTest : public FiberTest {
protected:
    void SetUp() override {
        fakes_reset();
        FiberTest::SetUp();
        spy_clear();
    }
};

constexpr uint32_t A_RESUME = 0x80010000, B_START = 0x80020000, B_AFTER = 0x80020100;

// Thread B: notes what it sees, switches back to A, and when resumed returns to
// the top (its fiber finishes).
void thread_b(CPUState* ctx) {
    g_log += "B(" + std::to_string(ctx->gpr[16]) + ")";
    ctx->gpr[16] = 22;
    int r = change_thread(ctx, tcb(0), B_AFTER);
    g_log += "B'(" + std::to_string(r) + "," + std::to_string(ctx->gpr[16]) + "," + std::to_string(ctx->pc) + ")";
}
void thread_b_after(CPUState* ctx) { g_log += "Bt(" + std::to_string(ctx->gpr[16]) + ")"; }

TEST_F(FiberSpyTest, SwitchesAToBToAThenBFinishesAndHandsBack) {
    thread(0, 0, 0);
    thread(1, B_START, 2);
    g_code[B_START] = thread_b;
    g_code[B_AFTER] = thread_b_after;
    run_as(0);
    m_ctx.gpr[16] = 1;

    // A -> B: the main thread is converted, B gets a fiber of its own.
    EXPECT_EQ(psx_fiber_main(), nullptr);
    EXPECT_EQ(change_thread(&m_ctx, tcb(1), A_RESUME), 0);
    EXPECT_EQ(g_log, "B(2)");
    ASSERT_NE(psx_fiber_main(), nullptr);
    EXPECT_EQ(psx_fiber_current(), psx_fiber_main());
    // A resumes after its SYSCALL with its registers from its TCB and the pc word 0.
    EXPECT_EQ(m_ctx.pc, 0u);
    EXPECT_EQ(m_ctx.gpr[16], 1u);
    EXPECT_EQ(m_ctx.gpr[26], A_RESUME);
    EXPECT_EQ(rd(k_pcb), tcb(0));
    EXPECT_EQ(g_pc0_reason, PSX_PC0_FIBER_RESUMED);
    const HostThreadSlot* a = psx_fiber_slot(0);
    const HostThreadSlot* b = psx_fiber_slot(1);
    EXPECT_EQ(a->tcb, tcb(0));
    EXPECT_EQ(a->owns_fiber, 0);
    EXPECT_EQ(a->fiber, psx_fiber_main());
    EXPECT_EQ(b->tcb, tcb(1));
    EXPECT_EQ(b->owns_fiber, 1);
    EXPECT_EQ(b->return_tcb, tcb(0));
    EXPECT_EQ(psx_fiber_slot(2)->in_use, 0);
    PsxFiber b_fiber = b->fiber;

    // A -> B again: B goes on after its own SYSCALL, returns to the top, and
    // its finished fiber hands back to A, restoring A's TCB first.
    m_ctx.gpr[16] = 11;
    EXPECT_EQ(change_thread(&m_ctx, tcb(1), A_RESUME), 0);
    EXPECT_EQ(g_log, "B(2)B'(0,22,0)");
    EXPECT_EQ(b->fiber, b_fiber);  // reused
    EXPECT_EQ(b->finished, 1);
    EXPECT_EQ(m_ctx.gpr[16], 11u);
    EXPECT_EQ(rd(k_pcb), tcb(0));
    EXPECT_EQ(psx_fiber_slot(2)->in_use, 0);

    // A -> B once more: B's fiber finished, so a new one starts from its TCB's
    // resume pc (where B last switched away).
    EXPECT_EQ(change_thread(&m_ctx, tcb(1), A_RESUME), 0);
    EXPECT_EQ(g_log, "B(2)B'(0,22,0)Bt(22)");
    EXPECT_NE(b->fiber, nullptr);
    EXPECT_EQ(b->finished, 1);
}

TEST_F(FiberSpyTest, ReportsTheSwitchEvents) {
    thread(0, 0, 0);
    thread(1, B_AFTER, 0);
    g_code[B_AFTER] = thread_b_after;
    run_as(0);
    spy_clear();
    change_thread(&m_ctx, tcb(1), A_RESUME);
    std::vector<uint64_t> kinds;
    for (const SpyCall& c : spy_log())
        if (c.fn == "debug_server_log_thread_event" && c.a[0] >= 3) kinds.push_back(c.a[0]);
    // The TCB save and restore events (1, 2) of the shared scheduler code are left out.
    // change_enter, switch_to, fiber_entry, fiber_dispatch_exit, fiber_done,
    // fiber_return_restore, switch_back.
    EXPECT_EQ(kinds, (std::vector<uint64_t>{3, 8, 10, 13, 11, 12, 9}));
}

TEST_F(FiberSpyTest, NoSwitchForTheRunningThreadAnInvalidOrIdleTargetOrABail) {
    const PsxFiber main0 = psx_fiber_main();  // made by an earlier switch of the process, if any
    thread(0, 0, 0);
    run_as(0);
    m_ctx.pc = 0x1234;
    EXPECT_EQ(change_thread(&m_ctx, tcb(0), A_RESUME), 0);  // the running thread
    EXPECT_EQ(m_ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, PSX_PC0_SAME_THREAD);
    EXPECT_EQ(psx_fiber_main(), main0);
    EXPECT_EQ(slots_in_use(), 0);

    wr(tcb(0) + PSX_TCB_PC, 0x80030000);
    EXPECT_EQ(change_thread(&m_ctx, tcb(1) + 4, A_RESUME), 1);  // not a TCB: fallback return
    EXPECT_EQ(m_ctx.pc, 0x80030000u);
    EXPECT_EQ(psx_fiber_main(), main0);
    EXPECT_EQ(slots_in_use(), 0);

    wr(tcb(1), 0x1000);  // closed target: fallback to the current thread's saved context
    EXPECT_EQ(change_thread(&m_ctx, tcb(1), A_RESUME), 1);
    EXPECT_EQ(m_ctx.pc, A_RESUME);  // A was saved at its ra before the target was refused
    EXPECT_EQ(rd(k_pcb), tcb(0));

    thread(1, B_AFTER, 0);
    fake_overlays().thread_switch_bail = 1;
    EXPECT_EQ(change_thread(&m_ctx, tcb(1), A_RESUME), 1);
    EXPECT_EQ(rd(k_pcb), tcb(0));
    EXPECT_EQ(g_log, "");
}

TEST_F(FiberSpyTest, ParkedExceptionEscapeIsCarriedOutOnTheOwnerFiber) {
    thread(0, 0, 0);
    thread(1, B_AFTER, 0);
    g_code[B_AFTER] = [](CPUState*) {
        // An escape requested on B's fiber: park it for the owner (the main fiber).
        g_pending_exception_longjmp = 7;
    };
    run_as(0);
    ASSERT_NE(psx_fiber_convert_thread(), nullptr);
    g_exception_owner_fiber = psx_fiber_current();
    g_exc_setjmp_epoch = 5;
    int v = setjmp(exception_jmpbuf);
    if (v == 0) {
        change_thread(&m_ctx, tcb(1), A_RESUME);
        FAIL() << "the parked escape was not taken";
    }
    EXPECT_EQ(v, 7);
    EXPECT_EQ(g_pending_exception_longjmp, 0);
    EXPECT_EQ(spy_count("overlay_loader_shadow_escape_fixup"), 1);
}

TEST(FiberStack, UnsetGivesOneMebibyte) { EXPECT_EQ(psx_fiber_stack_kb(), 1024); }

// PSX_FIBER_STACK_KB = "100", "4096", "" and "lots".
TEST(FiberStack100Env, BelowTheFloorGives256) { EXPECT_EQ(psx_fiber_stack_kb(), 256); }
TEST(FiberStack4096Env, AboveTheFloorIsTaken) { EXPECT_EQ(psx_fiber_stack_kb(), 4096); }
TEST(FiberStackEmptyEnv, EmptyGivesOneMebibyte) { EXPECT_EQ(psx_fiber_stack_kb(), 1024); }
TEST(FiberStackTextEnv, NotANumberGivesOneMebibyteAsUnset) { EXPECT_EQ(psx_fiber_stack_kb(), 1024); }

}  // namespace
}  // namespace fiber_fixture
