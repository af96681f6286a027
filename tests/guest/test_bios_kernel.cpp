// The kernel's services after the boot: event calls (compared with the
// high-level tier on the same blocks), the interrupt handler, other system
// calls, and threads.
#include <gtest/gtest.h>

#include <csetjmp>
#include <vector>

#include "core/interrupts.h"
#include "core/memory.h"
#include "exec/bios_hle.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_scheduler.h"
#include "tests/guest/bios_fixture.h"

using namespace mips;

namespace {

constexpr uint32_t k_handler = k_snippet_area + 0x100;
constexpr uint32_t k_istat = 0x1F801070u, k_imask = 0x1F801074u;

}  // namespace

class BiosKernel : public BiosMachine {
protected:
    void SetUp() override {
        BiosMachine::SetUp();
        boot();
        put_handler();
        ctx.gpr[29] = 0x801FFF00u;
    }
    // An event handler: counts its calls and notes the ra and sp it was given.
    void put_handler() {
        put_words(k_handler, {lui(t0, 0x8001), lw(t1, 0x7F10, t0), nop, addiu(t1, t1, 1), sw(t1, 0x7F10, t0),
                              sw(ra, 0x7F14, t0), sw(sp, 0x7F18, t0), jr(ra), nop});
    }
    uint32_t tcb(uint32_t i) { return word(0x80000110u) + 192 * i; }

    // The event calls of a game, in order; the results of each.
    std::vector<uint32_t> event_script() {
        std::vector<uint32_t> v;
        uint32_t vb = b_call(0x08, 0xF2000003u, 2, 0x2000, 0);
        uint32_t rc = b_call(0x08, 0xF2000001u, 2, 0x1000, k_handler);
        uint32_t pad = b_call(0x08, 0xF0000011u, 4, 0x2000, 0);
        v.insert(v.end(), {vb, rc, pad});
        v.push_back(b_call(0x07, 0xF2000003u, 2));  // disabled: nothing happens
        v.push_back(b_call(0x0C, vb));
        v.push_back(b_call(0x0C, rc));
        v.push_back(b_call(0x07, 0xF2000003u, 2));  // ready
        v.push_back(b_call(0x07, 0xF2000001u, 2));  // handler called
        v.push_back(b_call(0x07, 0xF2000001u, 3));  // other spec: nothing
        v.push_back(b_call(0x0B, vb));              // 1, re-armed
        v.push_back(b_call(0x0B, vb));              // 0
        v.push_back(b_call(0x07, 0xF2000003u, 2));
        v.push_back(b_call(0x0A, vb));  // WaitEvent: ready, so at once
        v.push_back(b_call(0x0A, pad));  // disabled: 0
        v.push_back(b_call(0x0D, rc));
        v.push_back(b_call(0x07, 0xF2000001u, 2));  // disabled again: no call
        v.push_back(b_call(0x09, pad));
        v.push_back(b_call(0x0C, pad));  // closed: stays free
        for (int i = 0; i < 15; i++) v.push_back(b_call(0x08, 0xF4000001u, i, 0x2000, 0));  // fills the rest
        return v;
    }
    std::vector<uint32_t> event_blocks() {
        std::vector<uint32_t> w;
        for (uint32_t a = word(0x80000120u); a < word(0x80000120u) + word(0x80000124u); a += 4) w.push_back(word(a));
        return w;
    }
};

TEST_F(BiosKernel, EventCallsGiveTheResultsOfTheHighLevelTier) {
    std::vector<uint32_t> kernel = event_script(), kernel_blocks = event_blocks();
    uint32_t kernel_calls = word(k_scratch + 0x10), kernel_ra = word(k_scratch + 0x14);
    EXPECT_EQ(kernel[0], 0xF1000000u);
    EXPECT_EQ(kernel[9], 1u);   // TestEvent of the ready event
    EXPECT_EQ(kernel[10], 0u);  // and again
    EXPECT_EQ(kernel[12], 1u);  // WaitEvent of a ready event
    EXPECT_EQ(kernel[13], 0u);  // of a disabled one
    EXPECT_EQ(kernel.back(), 0xFFFFFFFFu);  // sixteen blocks, all in use
    EXPECT_EQ(kernel_calls, 1u);
    EXPECT_EQ(kernel_ra, VandrelBios_psx_bios_backend.image->deliver_event_ret);

    power_on();
    boot();
    put_handler();
    ctx.gpr[29] = 0x801FFF00u;
    psx_bios_hle_configure(1, 0);
    ASSERT_EQ(psx_bios_hle_enabled(), 1);
    uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(event_script(), kernel);
    EXPECT_EQ(event_blocks(), kernel_blocks);
    EXPECT_EQ(word(k_scratch + 0x10), kernel_calls);
    EXPECT_EQ(word(k_scratch + 0x14), kernel_ra);
    const BiosHleRecord* first = psx_hle_ring_entry(seq);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->route, BIOS_HLE_ROUTE_HANDLED);  // the tier did perform them
}

// Delivers VBlank and root counter 1 at a check with the given resume pc.
static void deliver_two_lines(CPUState* ctx) {
    psx_write_word(k_imask, 0x21u);
    psx_irq_raise(0, 0);
    psx_irq_raise(5, 0);
    ctx->cop0[PSX_COP0_SR] = 0x401;
    psx_check_interrupts_at(ctx, k_snippet_area);
}

static void expect_interrupts_served(BiosMachine*, CPUState* ctx, const CPUState& before, uint32_t vb_block) {
    EXPECT_EQ(psx_read_word(k_istat) & 0x21u, 0u);  // acknowledged
    EXPECT_EQ(psx_read_word(vb_block + 4), 0x4000u);  // VBlank event ready
    EXPECT_EQ(psx_read_word(k_scratch + 0x10), 1u);  // root counter 1 handler called once
    uint32_t handler_sp = psx_read_word(k_scratch + 0x18);
    EXPECT_GE(handler_sp, 0x8000E000u);  // on the kernel's own stack
    EXPECT_LT(handler_sp, 0x8000F000u);
    EXPECT_EQ(ctx->cop0[PSX_COP0_EPC], k_snippet_area);
    EXPECT_EQ(ctx->cop0[PSX_COP0_SR] & 0x3Fu, 0x01u);
    for (int r = 1; r < 32; r++)
        if (r != 26) {
            EXPECT_EQ(ctx->gpr[r], before.gpr[r]) << "r" << r;
        }
    EXPECT_EQ(ctx->hi, before.hi);
    EXPECT_EQ(ctx->lo, before.lo);
}

static void run_interrupt_case(BiosMachine* m, CPUState* ctx, uint32_t vb_block) {
    for (int r = 1; r < 32; r++) ctx->gpr[r] = 0x01010101u * static_cast<uint32_t>(r);
    ctx->gpr[29] = 0x801FFF00u;
    ctx->hi = 0x12345678u;
    ctx->lo = 0x9ABCDEF0u;
    CPUState before = *ctx;
    deliver_two_lines(ctx);
    expect_interrupts_served(m, ctx, before, vb_block);
}

TEST_F(BiosKernel, InterruptsAreAcknowledgedAndDeliverTheirEvents) {
    uint32_t vb = b_call(0x08, 0xF2000003u, 2, 0x2000, 0);
    b_call(0x0C, vb);
    b_call(0x0C, b_call(0x08, 0xF2000001u, 2, 0x1000, k_handler));
    run_interrupt_case(this, &ctx, word(0x80000120u) + 28 * (vb & 0xFFFF));
}

// Under a restore policy that never puts registers back, what the
// interrupted code sees is the handler's own doing.
class BiosKernelNoRestoreEnv : public BiosKernel {};

TEST_F(BiosKernelNoRestoreEnv, HandlerKeepsEveryRegister) {
    uint32_t vb = b_call(0x08, 0xF2000003u, 2, 0x2000, 0);
    b_call(0x0C, vb);
    b_call(0x0C, b_call(0x08, 0xF2000001u, 2, 0x1000, k_handler));
    run_interrupt_case(this, &ctx, word(0x80000120u) + 28 * (vb & 0xFFFF));
}

TEST_F(BiosKernel, OtherSystemCallsReturnAfterTheSyscall) {
    put_words(k_snippet_area, {addiu(a0, zero, 5), syscall_op, addiu(v1, zero, 77), jr(ra), nop});
    for (int r = 16; r < 24; r++) ctx.gpr[r] = 0x5A000000u + static_cast<uint32_t>(r);
    ctx.gpr[31] = 0;
    ctx.cop0[PSX_COP0_SR] = 0x401;
    psx_dispatch(&ctx, k_snippet_area);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(ctx.gpr[3], 77u);  // the instruction after the SYSCALL ran
    EXPECT_EQ(ctx.gpr[4], 5u);
    for (int r = 16; r < 24; r++) EXPECT_EQ(ctx.gpr[r], 0x5A000000u + static_cast<uint32_t>(r));
    EXPECT_EQ(ctx.gpr[29], 0x801FFF00u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR] & 0x3Fu, 0x01u);
    EXPECT_EQ((ctx.cop0[PSX_COP0_CAUSE] >> 2) & 31u, 8u);
}

TEST_F(BiosKernel, OpenThreadFillsAFreeBlockThatResumesWithInterruptsOn) {
    EXPECT_EQ(b_call(0x0E, 0x80010300u, 0x801E0000u, 0x80012345u), 0xFF000001u);
    uint32_t t = tcb(1);
    EXPECT_EQ(word(t), 0x4000u);
    EXPECT_EQ(word(t + 0x88), 0x80010300u);
    EXPECT_EQ(word(t + 0x08 + 4 * 28), 0x80012345u);
    EXPECT_EQ(word(t + 0x08 + 4 * 29), 0x801E0000u);
    EXPECT_EQ(word(t + 0x08 + 4 * 30), 0x801E0000u);
    EXPECT_EQ(word(t + 0x08 + 4 * 31), 0u);
    ctx.cop0[PSX_COP0_SR] = 0;
    EXPECT_EQ(psx_restore_context_from_tcb(&ctx, t), 0x80010300u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR] & 0x401u, 0x401u);
    EXPECT_EQ(b_call(0x0E, 0x80010300u, 0x801D0000u, 0), 0xFF000002u);
    EXPECT_EQ(b_call(0x0E, 0x80010300u, 0x801C0000u, 0), 0xFF000003u);
    EXPECT_EQ(b_call(0x0E, 0x80010300u, 0x801B0000u, 0), 0xFFFFFFFFu);  // all four in use
    EXPECT_EQ(b_call(0x0F, 0xFF000002u), 1u);
    EXPECT_EQ(word(tcb(2)), 0x1000u);
    EXPECT_EQ(b_call(0x0E, 0x80010400u, 0x801B0000u, 0), 0xFF000002u);  // the closed one is reused
    EXPECT_EQ(word(tcb(2) + 0x88), 0x80010400u);
}

TEST_F(BiosKernel, ChangeThreadSwitchesThroughTheSystemCall) {
    uint32_t h = b_call(0x0E, 0x80010300u, 0x801E0000u, 0);
    ctx.gpr[9] = 0x10;
    ctx.gpr[4] = h;
    ctx.gpr[31] = 0x80010400u;
    ctx.gpr[16] = 0xABCD0001u;
    g_in_scheduler_run = 1;  // the switch escapes to the run loop's buffer, armed here
    if (setjmp(g_scheduler_jmpbuf) == 0) {
        psx_dispatch(&ctx, 0x800000B0u);
        FAIL() << "no thread switch";
    }
    g_in_scheduler_run = 0;
    EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(1));
    uint32_t t0 = tcb(0);
    EXPECT_EQ(word(t0 + 0x88), 0x80010400u);  // resumes where the call returns
    EXPECT_EQ(word(t0 + 0x08 + 4 * 2), 1u);   // with v0 = 1
    EXPECT_EQ(word(t0 + 0x08 + 4 * 16), 0xABCD0001u);
}
