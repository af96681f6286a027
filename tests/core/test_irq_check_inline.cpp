// The block-end check of generated code decides its common case inline; from
// every state it must leave the machine exactly as the full check does.
#include <gtest/gtest.h>

#include "core/generated_stand_ins.h"
#include "core/irq_check_inline.h"
#include "tests/core/guest_irq_fixture.h"

namespace {

int g_handler_entries = 0;
int g_stand_in_calls = 0;

void counting_handler_ack_all(CPUState* ctx) {
    ++g_handler_entries;
    psx_write_word(k_istat, 0);
    ctx->gpr[26] = ctx->cop0[PSX_COP0_EPC];
    guest_rfe_return(ctx);
}

void stand_in(CPUState*, uint32_t) { ++g_stand_in_calls; }

struct Observed {
    uint64_t entry, fast_sr, fast_none, checks, eval, deliver;
    int32_t maintenance, suppress, handler_entries, stand_in_calls;
    uint64_t clock;
    uint32_t sr, cause, istat, last_check_pc;
    bool operator==(const Observed&) const = default;
};

Observed observe(const CPUState& ctx) {
    Observed o{};
    psx_interrupt_check_path_diag(&o.entry, &o.fast_sr, &o.fast_none, &o.checks, &o.eval, &o.deliver);
    o.maintenance = psx_interrupt_fast_maintenance();
    o.suppress = g_ls_suppress_record;
    o.handler_entries = g_handler_entries;
    o.stand_in_calls = g_stand_in_calls;
    o.clock = psx_cycle_count;
    o.sr = ctx.cop0[PSX_COP0_SR];
    o.cause = ctx.cop0[PSX_COP0_CAUSE];
    o.istat = i_stat;
    o.last_check_pc = psx_last_irq_check_pc();
    return o;
}

class InlineCheck : public GuestIrqTest {
protected:
    enum Form { FULL, INLINE, BOUNDARY_FULL, BOUNDARY_INLINE };
    // The interpreter's check at a boundary: skipped when one already ran at pc
    // in this cycle, else the full check with pc as the safe resume point.
    static void boundary_full(CPUState* c, uint32_t pc) {
        if (psx_interrupts_checked_at_current_cycle(pc)) return;
        g_dirty_safe_resume_pc = pc;
        psx_check_interrupts(c);
        g_dirty_safe_resume_pc = 0;
    }
    // Runs one check from the state `arm` leaves, through the given form, and
    // returns what changed.
    Observed run(void (*arm)(CPUState&), Form form) {
        SetUp();
        guest_add(k_handler, counting_handler_ack_all);
        g_handler_entries = g_stand_in_calls = 0;
        g_ls_suppress_record = 0;
        psx_irq_due_note_suppress();
        psx_interrupt_fast_maintenance_set(0);
        psx_check_interrupts_at(&ctx, k_resume);  // the first check reads the idle switch
        arm(ctx);
        Observed before = observe(ctx);
        const uint32_t pc = k_resume + 8;
        if (form == FULL) psx_check_interrupts_at(&ctx, pc);
        if (form == INLINE) psx_check_interrupts_inline(&ctx, pc);
        if (form == BOUNDARY_FULL) boundary_full(&ctx, pc);
        if (form == BOUNDARY_INLINE && !psx_check_interrupts_boundary_quiet(&ctx, pc)) boundary_full(&ctx, pc);
        Observed after = observe(ctx);
        g_event_step_conservative = 0;  // the next SetUp clears the rest
        psx_cyc_unusual_update();
        after.entry -= before.entry;
        after.fast_sr -= before.fast_sr;
        after.fast_none -= before.fast_none;
        after.checks -= before.checks;
        after.eval -= before.eval;
        after.deliver -= before.deliver;
        psx_stand_ins_install(nullptr);
        return after;
    }
};

struct CheckCase {
    const char* what;
    void (*arm)(CPUState&);
};

TEST_F(InlineCheck, LeavesTheMachineAsTheFullCheckDoes) {
    const CheckCase cases[] = {
        {"nothing pending", [](CPUState&) {}},
        {"a line pending and enabled", [](CPUState&) { raise(1); }},
        {"a line pending, interrupts off", [](CPUState& c) { raise(1); c.cop0[PSX_COP0_SR] = 0x400; }},
        {"a line raised but masked", [](CPUState&) { psx_irq_raise(0, 0); }},
        {"a software interrupt", [](CPUState& c) {
             c.cop0[PSX_COP0_SR] = 0x501;
             c.cop0[PSX_COP0_CAUSE] |= 0x100;
         }},
        {"load/store suppression to lower", [](CPUState&) {
             g_ls_suppress_record = 2;
             psx_irq_due_note_suppress();
         }},
        {"charges left in the batch", [](CPUState&) { g_psx_cyc_batch = 5; }},
        {"a local counter with charges", [](CPUState&) {
             static uint32_t local;
             local = 3;
             g_psx_cyc_local_acc = &local;
             psx_cyc_unusual_update();
         }},
        {"conservative stepping", [](CPUState&) {
             g_event_step_conservative = 1;
             psx_cyc_unusual_update();
         }},
        {"the host poll due", [](CPUState&) { psx_interrupt_fast_maintenance_set(PSX_IRQ_HOST_POLL_PERIOD - 1); }},
        {"a check already made at that pc in this cycle", [](CPUState&) {
             s_last_interrupt_check_pc = k_resume + 8;
             s_last_interrupt_check_cycle = psx_get_cycle_count();
         }},
        {"a stand-in for the check", [](CPUState&) {
             PsxGeneratedStandIns s;
             s.check_interrupts_at = stand_in;
             psx_stand_ins_install(&s);
         }},
    };
    for (const CheckCase& c : cases) {
        Observed full = run(c.arm, FULL);
        Observed fast = run(c.arm, INLINE);
        EXPECT_TRUE(full == fast) << c.what;
        Observed boundary = run(c.arm, BOUNDARY_FULL);
        Observed boundary_fast = run(c.arm, BOUNDARY_INLINE);
        EXPECT_TRUE(boundary == boundary_fast) << "at a boundary: " << c.what;
    }
}

// The common case counts itself without calling out: the counters move as the
// full check's quickest path moves them.
TEST_F(InlineCheck, NothingDueOnlyCountsTheCheck) {
    psx_check_interrupts_at(&ctx, k_resume);
    ASSERT_EQ(g_irq_check_due, 0u);
    uint64_t entry0, none0, entry1, none1;
    psx_interrupt_check_path_diag(&entry0, nullptr, &none0, nullptr, nullptr, nullptr);
    int32_t maintenance = psx_interrupt_fast_maintenance();
    psx_check_interrupts_inline(&ctx, k_resume);
    psx_interrupt_check_path_diag(&entry1, nullptr, &none1, nullptr, nullptr, nullptr);
    EXPECT_EQ(entry1, entry0 + 1);
    EXPECT_EQ(none1, none0 + 1);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), maintenance + 1);
}

// The due word's line bit follows I_STAT & I_MASK through every writer, so
// the inline check never misses a line the full check would deliver.
TEST_F(InlineCheck, TheLineBitFollowsEveryWriterOfTheInterruptRegisters) {
    struct Write {
        const char* what;
        void (*act)();
    };
    const Write writes[] = {
        {"a line raised while masked", [] { psx_irq_raise(2, 0); }},
        {"the mask opened to it", [] { psx_write_word(k_imask, 0x4); }},
        {"the line acknowledged", [] { psx_write_word(k_istat, ~0x4u); }},
        {"raised again", [] { psx_irq_raise(2, 0); }},
        {"the mask closed by a halfword", [] { psx_write_half(k_imask, 0); }},
        {"opened again", [] { psx_write_word(k_imask, 0x7FF); }},
        {"the bus reset", [] { memory_reset_keep_bios(); }},
    };
    for (const Write& w : writes) {
        w.act();
        EXPECT_EQ((g_irq_check_due & PSX_IRQ_DUE_LINES) != 0, (i_stat & i_mask) != 0) << w.what;
    }
}

}  // namespace
