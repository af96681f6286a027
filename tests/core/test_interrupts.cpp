#include <gtest/gtest.h>

#include "exec/psx_scheduler.h"
#include "tests/core/guest_irq_fixture.h"

namespace {

// What the handler saw on entry.
struct Seen {
    int entries = 0;
    uint32_t cause = 0, sr = 0, epc = 0, k0 = 0, in_exc = 0;
    int nested_entries = 0;
} g_seen;

void note_entry(CPUState* ctx) {
    ++g_seen.entries;
    g_seen.cause = ctx->cop0[PSX_COP0_CAUSE];
    g_seen.sr = ctx->cop0[PSX_COP0_SR];
    g_seen.epc = ctx->cop0[PSX_COP0_EPC];
    g_seen.k0 = ctx->gpr[26];
    g_seen.in_exc = psx_get_in_exception();
}

// Acknowledges every pending line, clobbers v0, returns by RFE.
void handler_ack_all(CPUState* ctx) {
    note_entry(ctx);
    psx_write_word(k_istat, 0);
    ctx->gpr[2] = 0xDEAD;
    ctx->gpr[26] = ctx->cop0[PSX_COP0_EPC];
    guest_rfe_return(ctx);
}

// Acknowledges nothing.
void handler_ack_none(CPUState* ctx) {
    note_entry(ctx);
    ctx->gpr[26] = ctx->cop0[PSX_COP0_EPC];
    guest_rfe_return(ctx);
}

class Interrupts : public GuestIrqTest {
protected:
    void SetUp() override {
        GuestIrqTest::SetUp();
        g_seen = Seen{};
    }
};

TEST_F(Interrupts, DeliveryRunsTheHandlerFromTheRamVectorAndComesBack) {
    guest_add(k_handler, handler_ack_all);
    raise(1);
    ctx.gpr[2] = 0x1234;
    ctx.cop0[PSX_COP0_CAUSE] = 0x7C;  // a stale ExcCode
    psx_check_interrupts_at(&ctx, k_resume);

    ASSERT_EQ(g_seen.entries, 1);
    EXPECT_EQ(g_seen.cause & 0x7C, 0u);             // ExcCode 0: interrupt
    EXPECT_EQ(g_seen.cause & 0x400, 0x400u);        // IP2 while the line is pending
    EXPECT_EQ(g_seen.sr & 0x3F, 0x04u);             // KU/IE stack pushed, IEc 0
    EXPECT_EQ(g_seen.epc, k_resume);
    EXPECT_EQ(g_seen.k0, k_handler);                // the vector's LUI/ADDIU result
    EXPECT_EQ(g_seen.in_exc, 1u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);       // popped by RFE
    EXPECT_EQ(ctx.gpr[2], 0x1234u);                 // back at EPC: registers restored
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(post_exception_cooldown_until, psx_get_cycle_count() + PSX_IRQ_COOLDOWN_SHORT);
    const IrqCtxRecord& r = last_record();
    EXPECT_EQ(r.real_epc, k_resume);
    EXPECT_EQ(r.exit_reason, 1u);
    EXPECT_EQ(r.restored, 1u);
    EXPECT_EQ(r.v0_exit, 0xDEADu);
    EXPECT_EQ(r.vblank, 1u);
}

TEST_F(Interrupts, BevSelectsTheRomVectorWithoutReadingTheRamOne) {
    guest_add(PSX_EXC_BEV_VECTOR, handler_ack_all);
    guest_add(k_handler, handler_ack_none);
    ctx.cop0[PSX_COP0_SR] = 0x400401;
    raise(1);
    ctx.gpr[26] = 0x5555;
    psx_check_interrupts_at(&ctx, k_resume);
    ASSERT_EQ(g_seen.entries, 1);
    EXPECT_EQ(g_seen.k0, 0x5555u);  // untouched: the RAM vector was not interpreted
    EXPECT_EQ(i_stat, 0u);          // the BEV handler (which acknowledges) ran
}

TEST_F(Interrupts, MaskedOrDisabledInterruptsTakeTheFastExit) {
    guest_add(k_handler, handler_ack_all);
    struct Case {
        uint32_t sr, cause_sw, lines;
        int delivered;
    } cases[] = {
        {0x400, 0, 1, 0},        // IEc clear
        {0x001, 0, 1, 0},        // IM2 clear
        {0x101, 0x100, 1, 0},    // a hardware line pending while IM2 is clear: fast exit
        {0x101, 0x100, 0, 1},    // only the software interrupt: delivered
        {0x401, 0, 0, 0},        // nothing pending
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sr);
        interrupts_init();
        g_seen = Seen{};
        ctx.cop0[PSX_COP0_SR] = c.sr;
        ctx.cop0[PSX_COP0_CAUSE] = c.cause_sw;
        if (c.lines) raise(c.lines);
        psx_check_interrupts_at(&ctx, k_resume);
        EXPECT_EQ(g_seen.entries, c.delivered);
        EXPECT_EQ(exception_entries_total, uint64_t(c.delivered));
        if (c.delivered) {
            EXPECT_EQ(g_seen.cause & 0x7C, 0u);
        }
    }
}

TEST_F(Interrupts, NoResumablePcUsesTheSentinelAndRestoresRegisters) {
    // The handler returns through k0 = EPC = 0x80000048, which is never dispatched.
    guest_add(k_handler, handler_ack_all);
    psx_write_word(0x80000048u, 0x12345678u);
    raise(1);
    ctx.gpr[2] = 0x77;
    psx_check_interrupts(&ctx);  // no target, no interpreter resume point
    ASSERT_EQ(g_seen.entries, 1);
    EXPECT_EQ(g_seen.epc, PSX_EXC_SENTINEL);
    EXPECT_EQ(psx_read_word(0x80000048u), 0u);
    const IrqCtxRecord& r = last_record();
    EXPECT_EQ(r.exit_reason, 3u);
    EXPECT_EQ(r.take_pc, 0u);
    EXPECT_EQ(r.restored, 1u);
    EXPECT_EQ(r.same_thread, 0u);
    EXPECT_EQ(ctx.gpr[2], 0x77u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(Interrupts, UnresumableCandidatesAreRejectedNotReplaced) {
    guest_add(k_handler, handler_ack_all);
    struct Case {
        uint32_t safe_pc, compiled_pc, epc;
    } cases[] = {
        {0, 0x80010002u, PSX_EXC_SENTINEL},           // not word-aligned
        {0, 0x1F800100u, PSX_EXC_SENTINEL},           // scratchpad
        {0x1F800100u, k_resume, PSX_EXC_SENTINEL},    // the interpreter's point wins, even when bad
        {0x80020000u, k_resume, 0x80020000u},
        {0, 0xBFC00100u, PSX_EXC_SENTINEL},           // BIOS ROM where no function is compiled
        {0, 0x00010000u, 0x00010000u},                // RAM through KUSEG
        {0, 0x80030000u, PSX_EXC_SENTINEL},           // a RAM page never written
        {0, 0xA0610000u, 0xA0610000u},                // a mirror, which returns as the RAM it mirrors
        {0, 0x00200000u, PSX_EXC_SENTINEL},           // a mirror of 0, which is a return
        {0, 0xC0010000u, PSX_EXC_SENTINEL},           // KSEG2, where no memory is mapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compiled_pc);
        interrupts_init();
        post_exception_cooldown_until = 0;
        raise(1);
        g_dirty_safe_resume_pc = c.safe_pc;
        psx_check_interrupts_at(&ctx, c.compiled_pc);
        EXPECT_EQ(g_exception_real_epc, c.epc);
        EXPECT_EQ(g_dirty_safe_resume_pc, c.safe_pc);  // kept across the handler
    }
}

uint32_t g_polled_hint = 0;
int g_polls = 0;
void note_poll(CPUState*, uint32_t pc) {
    ++g_polls;
    g_polled_hint = pc;
}

// A check with nothing to do polls the host now and then; the hint it passes is
// where this machine resumes, so a snapshot taken there goes on as it does.
TEST_F(Interrupts, TheFastExitsHostPollGetsTheChecksResumePoint) {
    struct Case {
        uint32_t safe_pc, compiled_pc, hint;
    } cases[] = {
        {0, k_resume, k_resume},                // generated code: its check's target
        {0x80020000u, 0, 0x80020000u},          // the interpreter: its safe resume point
        {0x80020000u, k_resume, 0x80020000u},   // an older compiled latch does not win
    };
    psx_irq_set_savestate_poll(note_poll);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.safe_pc);
        interrupts_init();
        g_polls = 0;
        g_polled_hint = 0xFFFFFFFFu;
        g_dirty_safe_resume_pc = c.safe_pc;
        psx_interrupt_fast_maintenance_set(-1);  // the next fast exit completes a poll period
        if (c.compiled_pc)
            psx_check_interrupts_at(&ctx, c.compiled_pc);
        else
            psx_check_interrupts(&ctx);
        EXPECT_EQ(g_polls, 1);
        EXPECT_EQ(g_polled_hint, c.hint);
    }
    g_dirty_safe_resume_pc = 0;
    psx_irq_set_savestate_poll(nullptr);
}

// A save taken by the fast exit's poll brings the devices up to the clock,
// which can raise a line the check had not seen. The check takes it there, as
// the machine loaded from that save takes it at its resume point; one that
// went on to the next check would run its handler later than the loaded one.
void poll_raises_cdrom(CPUState*, uint32_t) {
    ++g_polls;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
}

TEST_F(Interrupts, ALineRaisedByTheFastExitsPollIsTakenInThatCheck) {
    guest_add(k_handler, handler_ack_all);
    struct Case {
        uint32_t sr;
        int delivered;
    } cases[] = {
        {0x401, 1},  // enabled: taken with the check's resume point
        {0x400, 0},  // IEc clear: it waits, as it would have
        {0x001, 0},  // IM2 clear
    };
    psx_irq_set_savestate_poll(poll_raises_cdrom);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sr);
        interrupts_init();
        g_seen = Seen{};
        g_polls = 0;
        ctx.cop0[PSX_COP0_SR] = c.sr;
        psx_write_word(k_imask, 1u << PSX_IRQ_CDROM);
        psx_interrupt_fast_maintenance_set(-1);  // the next fast exit completes a poll period
        psx_check_interrupts_at(&ctx, k_resume);
        EXPECT_EQ(g_polls, 1);
        EXPECT_EQ(g_seen.entries, c.delivered);
        if (c.delivered) {
            EXPECT_EQ(g_seen.epc, k_resume);
            EXPECT_EQ(i_stat, 0u);
        } else {
            EXPECT_EQ(i_stat, 1u << PSX_IRQ_CDROM);
        }
        EXPECT_EQ(g_ls_suppress_record, 0);
    }
    psx_irq_set_savestate_poll(nullptr);
}

TEST_F(Interrupts, CooldownsAfterAHandler) {
    struct Case {
        GuestFn handler;
        uint32_t lines;
        uint64_t cooldown;  // 0: none
    } cases[] = {
        {handler_ack_none, 1, PSX_IRQ_COOLDOWN_LONG},  // nothing acknowledged
        {handler_ack_all, 1, PSX_IRQ_COOLDOWN_SHORT},
        {handler_ack_all, 0x80, 0},                    // serial port involved
        {handler_ack_none, 0x81, PSX_IRQ_COOLDOWN_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        interrupts_init();
        g_guest_row_count = 0;
        guest_add(k_handler, c.handler);
        g_seen = Seen{};
        raise(c.lines);
        psx_check_interrupts_at(&ctx, k_resume);
        ASSERT_EQ(g_seen.entries, 1);
        uint64_t now = psx_get_cycle_count();
        EXPECT_EQ(post_exception_cooldown_until, c.cooldown ? now + c.cooldown : 0);
        // Still pending (raised again): the next delivery waits for the cooldown.
        raise(c.lines);
        if (c.cooldown) {
            advance(static_cast<uint32_t>(c.cooldown - 1));
            psx_check_interrupts_at(&ctx, k_resume);
            EXPECT_EQ(g_seen.entries, 1);
            advance(1);
        }
        psx_check_interrupts_at(&ctx, k_resume);
        EXPECT_EQ(g_seen.entries, 2);
    }
}

// Nesting: the outer handler re-enables interrupts and checks while a second
// line is pending; the nested handler checks again and is refused.
void handler_inner(CPUState* ctx) {
    ++g_seen.nested_entries;
    EXPECT_EQ(exception_nest_depth, 2);
    ctx->cop0[PSX_COP0_SR] |= 1;
    psx_irq_raise(PSX_IRQ_TIMER0, 0);
    post_exception_cooldown_until = 0;
    psx_check_interrupts_at(ctx, 0x80002200u);  // depth 2: blocked
    psx_write_word(k_istat, ~0x18u);
    ctx->gpr[26] = ctx->cop0[PSX_COP0_EPC];
    guest_rfe_return(ctx);
}

void handler_outer(CPUState* ctx) {
    if (psx_get_in_exception() && exception_nest_depth == 2) return handler_inner(ctx);
    note_entry(ctx);
    uint32_t epc = ctx->cop0[PSX_COP0_EPC];  // a kernel saves it before re-enabling
    psx_write_word(k_istat, ~0x1u);
    ctx->cop0[PSX_COP0_SR] |= 1;  // IEc on inside the handler
    psx_irq_raise(PSX_IRQ_DMA, 0);
    psx_check_interrupts_at(ctx, 0x80002000u);
    EXPECT_EQ(exception_nest_depth, 1);
    EXPECT_EQ(psx_get_in_exception(), 1);
    psx_write_word(k_istat, 0);
    ctx->gpr[26] = epc;
    guest_rfe_return(ctx);
}

TEST_F(Interrupts, OneDeliveryNestsInsideAHandlerThenTheNextIsBlocked) {
    guest_add(k_handler, handler_outer);
    raise(1 | 8 | 0x10);
    psx_write_word(k_istat, 1);  // only line 0 pending at first
    psx_check_interrupts_at(&ctx, k_resume);
    EXPECT_EQ(g_seen.entries, 1);
    EXPECT_EQ(g_seen.nested_entries, 1);
    EXPECT_EQ(exception_reentry_blocks, 1u);
    EXPECT_EQ(exception_entries_total, 2u);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR] & 1, 1u);  // interrupts enabled again after both RFEs
}

TEST(InterruptRestorePolicy, TruthTable) {
    const uint32_t S = PSX_EXC_SENTINEL, E = 0x80010000u;
    struct Case {
        int policy;
        int32_t reason;
        uint32_t epc, exit_pc;
        int same;
        IrqRestoreRule rule;
    } cases[] = {
        // reason 3 restores under every policy
        {0, 3, S, 0, 0, IRQ_RESTORE}, {1, 3, S, 0, 0, IRQ_RESTORE},
        {2, 3, S, 0, 0, IRQ_RESTORE}, {3, 3, S, 0, 0, IRQ_RESTORE},
        // the top-level return rule: sentinel, same thread, reason 1 or 2
        {0, 1, S, 0, 1, IRQ_TOP_LEVEL_RETURN}, {1, 2, S, 0, 1, IRQ_TOP_LEVEL_RETURN},
        {2, 1, S, 0, 1, IRQ_TOP_LEVEL_RETURN}, {3, 2, S, 0, 1, IRQ_TOP_LEVEL_RETURN},
        {0, 1, S, 0, 0, IRQ_KEEP},
        // policy 0 restores nothing else
        {0, 1, E, E, 1, IRQ_KEEP},
        // policy 1: at EPC (low 29 bits), whatever the thread
        {1, 1, E, E & 0x1FFFFFFF, 0, IRQ_RESTORE_SAME}, {1, 1, E, E + 4, 1, IRQ_KEEP},
        {1, 1, 0, 0, 1, IRQ_KEEP},
        // policy 2: at EPC and same thread
        {2, 1, E, E, 0, IRQ_KEEP}, {2, 1, E, E, 1, IRQ_RESTORE_SAME},
        // policy 3: reason 1 or 2 with the same thread, wherever the pc went
        {3, 1, E, 0x80020000u, 1, IRQ_RESTORE_SAME}, {3, 1, E, E, 0, IRQ_KEEP},
        {3, 0, E, E, 1, IRQ_KEEP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.policy << " " << c.reason << " " << std::hex << c.epc << " " << c.exit_pc
                                        << " " << c.same);
        EXPECT_EQ(irq_restore_rule({c.policy, c.reason, c.epc, c.exit_pc, c.same}), c.rule);
    }
}

TEST_F(Interrupts, IrqRaiseMirrorsIntoCauseAndAcknowledgeClearsIt) {
    psx_write_word(k_imask, 0x80);
    psx_irq_raise(PSX_IRQ_SIO, 0);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u);
    psx_irq_raise(PSX_IRQ_DMA, 0);  // not enabled
    psx_write_word(k_istat, ~0x80u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0u);
}

// A guest state restore inside the handler goes on at the restored pc.
void handler_restores_state(CPUState* ctx) {
    note_entry(ctx);
    ctx->pc = 0x80003000u;
    psx_restore_state_escape();
}
void restored_flow(CPUState* ctx) {
    psx_write_word(k_istat, 0);
    ctx->gpr[26] = ctx->cop0[PSX_COP0_EPC];
    guest_rfe_return(ctx);
}

TEST_F(Interrupts, StateRestoreInsideTheHandlerContinuesTheDelivery) {
    guest_add(k_handler, handler_restores_state);
    guest_add(0x80003000u, restored_flow);
    EXPECT_EQ(psx_restore_state_escape(), 0);  // no handler running: nothing happens
    raise(1);
    psx_check_interrupts_at(&ctx, k_resume);
    EXPECT_EQ(g_seen.entries, 1);
    EXPECT_EQ(last_record().redirects, 1u);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

// ---- BIOS thread switches made by a handler ----

constexpr uint32_t k_pcb = 0x80000200u, k_tcb_a = 0x80000300u, k_tcb_b = 0x800003C0u;
uint32_t g_switch_status = 0x4000;

void handler_switches_thread(CPUState* ctx) {
    note_entry(ctx);
    psx_write_word(k_istat, 0);
    psx_write_word(k_tcb_b, g_switch_status);
    psx_write_word(k_pcb, k_tcb_b);  // the kernel made thread B current
    ctx->gpr[2] = 0xBBBB;
    ctx->gpr[26] = ctx->cop0[PSX_COP0_EPC];
    guest_rfe_return(ctx);
}

class ThreadSwitch : public Interrupts {
protected:
    void SetUp() override {
        Interrupts::SetUp();
        guest_add(k_handler, handler_switches_thread);
        psx_write_word(0x108, k_pcb);
        psx_write_word(k_pcb, k_tcb_a);
        g_switch_status = 0x4000;
        g_sched_escape = SchedEscape{};
    }
    void TearDown() override {
        g_psx_dispatch_depth = 0;
        Interrupts::TearDown();
    }
    // Runs a check at pc; 1 when it escaped to the run loop.
    int check_escapes(uint32_t pc) {
        if (setjmp(g_scheduler_jmpbuf)) return 1;
        psx_check_interrupts_at(&ctx, pc);
        return 0;
    }
};

TEST_F(ThreadSwitch, ImmediateAtTopLevelEscapesToTheRunLoop) {
    raise(1);
    ASSERT_EQ(check_escapes(k_resume), 1);
    EXPECT_EQ(g_sched_escape.code, uint32_t(SCHED_ESC_SWITCH));
    EXPECT_EQ(g_sched_escape.target_tcb, k_tcb_b);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(spy_count("debug_server_log_thread_event"), 1u);
}

TEST_F(ThreadSwitch, ATcbNotInUseCausesNoSwitch) {
    g_switch_status = 0x1000;
    raise(1);
    EXPECT_EQ(check_escapes(k_resume), 0);
    EXPECT_EQ(psx_read_word(k_pcb), k_tcb_b);
    EXPECT_EQ(spy_count("debug_server_log_thread_event"), 0u);
}

TEST_F(ThreadSwitch, DeferredInsideNestedCodeThenTakenAtTheNextCheck) {
    g_psx_dispatch_depth = 2;
    ctx.gpr[2] = 0xAAAA;
    ctx.cop0[PSX_COP0_SR] = 0x40D;  // KU/IE history that the handler's SR push would shift
    raise(1);
    ASSERT_EQ(check_escapes(k_resume), 0);
    // The interrupted thread goes on as if no interrupt had come.
    EXPECT_EQ(ctx.gpr[2], 0xAAAAu);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x40Du);
    EXPECT_EQ(ctx.pc, k_resume);
    EXPECT_EQ(psx_read_word(k_pcb), k_tcb_a);
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 1);
    // The next check whose pc is dispatchable performs it.
    advance(PSX_IRQ_COOLDOWN_SHORT);
    ASSERT_EQ(check_escapes(0x80010100u), 1);
    EXPECT_EQ(g_sched_escape.target_tcb, k_tcb_b);
    EXPECT_EQ(psx_read_word(k_pcb), k_tcb_b);
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0);
}

TEST_F(ThreadSwitch, DeferredSwitchWithoutADispatchablePcWaits) {
    g_psx_dispatch_depth = 1;
    raise(1);
    ASSERT_EQ(check_escapes(k_resume), 0);
    EXPECT_EQ(check_escapes(0), 0);  // no resume pc: still pending
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 1);
}

TEST_F(ThreadSwitch, AStaleDeferredSwitchIsDropped) {
    g_psx_dispatch_depth = 1;
    raise(1);
    ASSERT_EQ(check_escapes(k_resume), 0);
    psx_write_word(k_pcb, 0x80000480u);  // the old thread is no longer current
    spy_clear();
    EXPECT_EQ(check_escapes(k_resume), 0);
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0);
    ASSERT_EQ(spy_count("debug_server_log_thread_event"), 1u);
    for (const SpyCall& c : spy_log())
        if (c.fn == "debug_server_log_thread_event") {
            EXPECT_EQ(c.a[0], 33u);
        }
}

TEST_F(ThreadSwitch, AnEpcInTheFirst64KiBSwitchesAtOnce) {
    g_psx_dispatch_depth = 1;
    raise(1);
    EXPECT_EQ(check_escapes(0x80008000u), 1);
}

}  // namespace
