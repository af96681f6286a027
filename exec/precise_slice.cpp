/*
 * Decides before a generated block runs whether an interrupt or device event falls too close, and
 * if so interprets from the block's start. psx_slice_block_impl makes that choice, saves the mode
 * flags, lets run_slice step, and publishes the continuation in ctx->pc. Between steps
 * deliver_if_due takes at most one interrupt per slice, and SliceRun carries the current address
 * and what the checks saw. The globals record the latest slice for diagnosis, and the step and
 * check functions go through s_ops so tests can replace them.
 */
#include "exec/precise_slice.h"

#include <cstdlib>

#include "core/cpu_state.h"
#include "core/generated_stand_ins.h"
#include "core/dirty_ram.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_internal.h"
#include "exec/psx_bail.h"
#include "exec/psx_dispatch.h"
#include "exec/ram_code_word.h"
#include "platform/psx_env.h"


uint64_t g_slice_fired = 0;
uint64_t g_slice_irq_taken = 0;
int32_t g_slice_entry_deliverable = 0;
uint32_t g_slice_last_block = 0;
uint32_t g_slice_last_first_pc = 0;
uint32_t g_slice_last_first_insn = 0;
uint32_t g_slice_last_committed = 0;
uint32_t g_slice_last_sr = 0;
uint32_t g_slice_last_imask = 0;
uint32_t g_slice_last_istat = 0;
uint32_t g_slice_exit_pc = 0;
int32_t g_slice_exit_reason = 0;
uint32_t g_slice_exit_iter = 0;
int32_t g_slice_exit_want = 0;
int32_t g_slice_exit_dispatchable = 0;
int32_t g_slice_exit_dirty = 0;
int32_t g_slice_exit_in_text = 0;

static int s_slice_always = -1;
static int64_t s_slice_margin = -1;  // -1 unread

static const PsxSliceOps k_default_ops = {exec_one_fetched, psx_check_interrupts};
static PsxSliceOps s_ops = k_default_ops;

void psx_precise_slice_set_ops(const PsxSliceOps* ops) { s_ops = ops ? *ops : k_default_ops; }

int psx_precise_slice_init_from_env() {
    // Local cache, so no value read here is kept for a later call.
    int cache = -1;
    g_psx_precise_slice = psx_env_flag(&cache, "PSX_PRECISE_SLICE", PSX_ENV_ON_WHEN_1);
    return g_psx_precise_slice;
}

void psx_precise_slice_forget_after_escape() { g_precise_mode = 0; }

// PSX_PRECISE_MARGIN, read once as a whole number ("010" is ten); negative,
// unset, empty or no number mean 0.
static uint32_t slice_margin() {
    if (s_slice_margin < 0) {
        int64_t m = 0;
        psx_env_parse_i64("PSX_PRECISE_MARGIN", &m);
        s_slice_margin = m < 0 ? 0 : m > 0xFFFFFFFFll ? 0xFFFFFFFFll : m;
    }
    return (uint32_t)s_slice_margin;
}

// Hardware requests need SR bit 0x400, while software ones are already masked by SR. With SR 0x401
// a pending i_stat and i_mask bit is deliverable; with SR 0x001 it is not.
static int interrupt_deliverable(const CPUState* ctx) {
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    uint32_t soft = sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u;
    uint32_t pending = soft | (i_stat & i_mask);
    if (!pending || psx_get_in_exception() || !(sr & 1u)) return 0;
    // The check delivers nothing while the last exception's cooldown runs: a
    // slice that stopped for it at its first instruction would stop there again
    // and again with the clock standing still.
    if (post_exception_cooldown_until && psx_get_cycle_count() < post_exception_cooldown_until) return 0;
    return (sr & 0x400u) || soft;
}

// Where the dispatcher can take over: outside the game text, modified code, or a table row.
static int dispatchable(uint32_t address) {
    return !psx_game_address_in_text(address) || dirty_ram_is_dirty(address) || psx_game_is_function_entry(address);
}

struct SliceRun {
    uint32_t cur;
    int delivered;       // an interrupt was taken in this slice
    int saw_exception;   // a check found the CPU inside an exception
};

// Takes a deliverable interrupt at run->cur; 1 when one was delivered.
static int deliver_if_due(CPUState* ctx, SliceRun* run) {
    // After one delivery the slice takes no more interrupts and only looks for a place to leave.
    if (run->delivered) return 0;
    if (psx_get_in_exception()) {
        run->saw_exception = 1;
        return 0;
    }
    if (!interrupt_deliverable(ctx)) return 0;
    // The check sees the guest at the exact instruction boundary, and this is the address to
    // resume at.
    ctx->pc = run->cur;
    g_dirty_safe_resume_pc = run->cur;
    g_slice_last_committed = run->cur;
    g_slice_last_sr = ctx->cop0[PSX_COP0_SR];
    g_slice_last_imask = i_mask;
    g_slice_last_istat = i_stat;
    g_cosim_dirty_pump_site = PSX_SLICE_PUMP_SITE;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    s_ops.check(ctx);
    // A zero pc after the check supplies no new address, so cur stays at the interrupted
    // instruction.
    if (ctx->pc)
        run->cur = ctx->pc;
    else
        ++g_async_rfe_fire_count;
    ++g_slice_irq_taken;
    run->delivered = 1;
    return 1;
}

// Interprets from block_address until a dispatchable address; returns the exit reason.
static int32_t run_slice(CPUState* ctx, SliceRun* run, uint32_t* iter_out) {
    uint32_t iter = 0;
    for (; iter < PSX_SLICE_MAX_ITER; ++iter) {
        // Checked before the first instruction too, so a slice may end with no instruction run. If
        // the address reached is not dispatchable, interpretation goes on from it.
        if (deliver_if_due(ctx, run) && dispatchable(run->cur)) break;
        uint32_t pc = run->cur;
        uint32_t next = pc + 4u;
        // Cleared before each step, so the test below sees only this instruction's refusal.
        g_unsupported_seen = 0;
        int transfer = s_ops.step(ctx, pc, psx_ram_code_word(pc), &next);
        ++g_dirty_ram_insns_run;
        if (g_unsupported_seen) {
            g_unsupported_seen = 0;
            run->cur = pc + 4u;
            *iter_out = iter;
            return PSX_SLICE_EXIT_UNSUPPORTED;
        }
        run->cur = transfer ? ctx->pc : next;
        if (g_psx_call_bail) {
            *iter_out = iter;
            return PSX_SLICE_EXIT_BAIL;
        }
        // Bitwise or, so the interrupt check runs even when the instruction transferred control; a
        // logical or would skip it. Plain sequential flow leaves test at 0 and the slice continues
        // even across a dispatchable address. Once an interrupt was delivered, each later
        // instruction is tested.
        int test = transfer | deliver_if_due(ctx, run) | run->delivered | run->saw_exception;
        if (test && dispatchable(run->cur)) break;
    }
    *iter_out = iter;
    // A break on the last permitted pass leaves iter at 199999, so only a loop that ran out counts
    // as the guard exit.
    if (iter >= PSX_SLICE_MAX_ITER) return PSX_SLICE_EXIT_GUARD;
    g_slice_exit_want = 1;
    return PSX_SLICE_EXIT_DISPATCHABLE;
}

int psx_slice_block_impl(CPUState* ctx, uint32_t block_address, uint32_t instruction_count, int force) {
    if (__builtin_expect(g_psx_stand_ins.slice_block != nullptr, 0)) return g_psx_stand_ins.slice_block(ctx, block_address, instruction_count, force);
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
    uint32_t margin = slice_margin();
    uint32_t reach = margin + instruction_count;
    // A sum that wraps would look small: margin 0xFFFFFFFF plus 2 gives 1. It counts as reaching
    // the event.
    int overflow = reach < margin;
    uint32_t due = cycles_to_next_event();
    int deliverable = interrupt_deliverable(ctx);
    int always = psx_env_flag(&s_slice_always, "PSX_PRECISE_ALWAYS", PSX_ENV_ON_WHEN_1);
    // With margin 0, a block of 10 instructions runs natively when the next event is 11 cycles
    // away and is sliced when it is 10 away.
    if (!deliverable && !always && !overflow && reach < due && !force) return 0;

    g_slice_entry_deliverable = deliverable;
    ++g_slice_fired;
    // Saved so that the generated code's flags return after the slice. g_precise_mode also stops a
    // nested slice.
    int32_t saved_mode = g_precise_mode;
    int32_t saved_active = g_dirty_interp_active;
    int32_t saved_phase = g_exec_phase;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    ctx->pc = block_address;
    g_slice_last_block = block_address;
    g_slice_last_first_pc = block_address;
    g_slice_last_first_insn = psx_ram_code_word(block_address);
    // Stays NONE while the slice runs, so a report taken in the middle does not show the previous
    // slice's reason.
    g_slice_exit_reason = PSX_SLICE_EXIT_NONE;
    g_slice_exit_want = 0;

    SliceRun run = {block_address, 0, 0};
    uint32_t iter = 0;
    int32_t reason = run_slice(ctx, &run, &iter);

    ctx->pc = run.cur;
    g_slice_exit_pc = run.cur;
    g_slice_exit_reason = reason;
    g_slice_exit_iter = iter;
    g_slice_exit_dispatchable = dispatchable(run.cur);
    g_slice_exit_dirty = dirty_ram_is_dirty(run.cur);
    g_slice_exit_in_text = psx_game_address_in_text(run.cur);
    g_precise_mode = saved_mode;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}
