// The interrupt check points and exception delivery.
//
// Frames between a delivery's setjmp and the longjmps that come back to it (the
// handler's dispatch, the check's own callers up to the run loop) hold no
// objects with destructors: everything here is plain data.
#include <csetjmp>
#include <cstring>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "core/dma.h"
#include "core/exec_port.h"
#include "core/frame_counters.h"
#include "core/generated_stand_ins.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/memory.h"
#include "core/overlay_hooks.h"
#include "core/psx_cycles.h"
#include "core/psx_inline.h"
#include "core/run_state.h"
#include "core/state_hooks.h"
#include "core/stop_poll.h"
#include "platform/psx_env.h"

// Decides at each check point whether the guest takes an interrupt now, and runs its exception
// handler nested on the host stack. psx_check_interrupts sorts a check into a fast, quick or slow
// path; evaluate applies the gates, and deliver saves state, runs the handler and settles
// registers, pc and thread afterwards. Handlers leave by returning or by a longjmp to
// exception_jmpbuf, value 1 for a return from exception and 2 for a state restore. Thread switches
// longjmp to the run loop's buffer instead, at once or at a later check. The resume latches must
// hold the interrupted pc before a check, because EPC and the polls' resume point come from them.
enum : uint32_t {
    SR_IEC = 0x1u,
    SR_IM2 = 0x400u,
    SR_BEV = 1u << 22,
    CAUSE_EXCCODE = 0x7Cu,
    CAUSE_IP2 = 0x400u,
    HOST_POLL_PERIOD = PSX_IRQ_HOST_POLL_PERIOD,
    GAME_IRQ_WORD = 0x80079D44u,
};

// Restore events reported to the debug server, thread events to its thread log.
enum : uint32_t {
    RESTORE_EV_ESCAPE = 1,
    RESTORE_EV_RFE_ESCAPE = 2,
    RESTORE_EV_RESTORE_RESUME = 3,
    RESTORE_EV_RFE_RESUME = 4,
    THREAD_EV_INEXC_SWITCH_ESCAPE = 30,
    THREAD_EV_INEXC_SWITCH_DEFER = 31,
    THREAD_EV_DEFERRED_SWITCH_ESCAPE = 32,
    THREAD_EV_DEFERRED_SWITCH_STALE = 33,
};

static uint16_t s_last = 0xFFFF;  // last delivery gate state
static uint32_t s_last_istat = 0;

// Counts of interrupts held back inside a handler, one counter per reason. evaluate charges the
// first reason that matches, so a blocked check adds to a single counter.
uint64_t g_nestgate_depth = 0, g_nestgate_rfepend = 0, g_nestgate_escreason = 0, g_nestgate_iec = 0;

// ---- switches ----

static int exc_clear_resume_latch() {
    static int s_state = -1;
    static int64_t s_value = 1;
    return psx_env_number(&s_state, &s_value, "PSX_EXC_CLEAR_RESUME_LATCH", 1) != 0;
}

// A value outside -1 to 3, say 4, is treated as -1, which picks automatically: 3 under self-check
// or netplay, otherwise 1. The automatic choice is made afresh at each delivery, so it follows
// netplay starting or stopping.
static int restore_policy() {
    static int s_state = -1;
    static int64_t s_value = -1;
    int64_t p = psx_env_number(&s_state, &s_value, "PSX_SAME_THREAD_RESTORE", -1);
    if (p < -1 || p > 3) p = -1;
    if (p >= 0) return static_cast<int>(p);
    return (g_psx_state.selfcheck_enabled() || g_psx_state.netplay_active()) ? 3 : 1;
}

static int defer_switch_on() {
    static int s_cache = -1;
    return psx_env_flag(&s_cache, "PSX_DEFER_SWITCH", PSX_ENV_DEFAULT_ON);
}

// ---- small helpers ----

static uint32_t resume_pc() { return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc; }

// The slow path, the deferred switch and the top-level return all read the pc stored here, so a
// path must record before it uses them.
static void record_check() {
    s_last_interrupt_check_pc = resume_pc();
    s_last_interrupt_check_cycle = psx_get_cycle_count();
}

static PsxSavestatePollFn s_savestate_poll = nullptr;

void psx_irq_set_savestate_poll(PsxSavestatePollFn fn) { s_savestate_poll = fn; }

// The pc passed on is the point where a state captured by these polls would resume, so it must
// match the machine as it stands now.
static void host_polls(CPUState* ctx, uint32_t pc) {
    if (s_savestate_poll) s_savestate_poll(ctx, pc);
    g_psx_state.netplay_poll_snap(ctx, pc);
    g_psx_state.selfcheck_poll(ctx, pc);
    g_psx_state.rewind_poll(ctx, pc);
}

// Logs only when the gate state changes, so a line blocked for thousands of checks leaves one
// event. evaluate sets s_last to 0 when nothing is pending and a delivery sets it to 0x100, so the
// next block is logged again.
static void gate(uint16_t g, uint32_t detail) {
    if (s_last != g) g_psx_diag.event_ring_record(EVENT_RING_IRQ_GATE, detail);
    s_last = g;
}

static uint32_t pending() { return i_stat & i_mask; }
// Software interrupts: a bit counts when it is set in both SR and CAUSE. With SR 0x101 and CAUSE
// 0x300 the result is 0x100.
static uint32_t soft_pending(const CPUState* ctx) { return ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300u; }

// Follows the pointer at 0x108 to the current thread's block. Returns 0 when that pointer is null,
// and callers treat 0 as an unknown thread, not as a match.
static uint32_t current_tcb() {
    uint32_t pcb = psx_read_word(0x108);
    return pcb ? psx_read_word(pcb & 0x1FFFFFFFu) : 0;
}

// Asked of the dispatcher's own decision: a RAM mirror returns as the RAM it
// mirrors, and only where a back-end takes the pc.
static int epc_candidate_ok(uint32_t pc) { return g_psx_exec_port.can_run(pc); }

// The longjmp skips the callers' own cleanup, including the line in psx_check_interrupts_at that
// puts the old latch back. The latch and the interpreter flag are therefore cleared here first.
[[noreturn]] static void escape_to_run_loop(uint32_t target_tcb) {
    s_compiled_interrupt_resume_pc = 0;
    g_dirty_interp_active = 0;
    g_sched_escape.code = SCHED_ESC_SWITCH;
    g_sched_escape.target_tcb = target_tcb;
    g_sched_escape.resume_pc = 0;
    longjmp(g_scheduler_jmpbuf, 1);
}

// ---- restore policy ----

IrqRestoreRule irq_restore_rule(const IrqRestoreInput& in) {
    const int r12 = in.reason == PSX_EXC_ESC_RFE || in.reason == PSX_EXC_ESC_SYSCALL_SWITCH;
    const int top_level_rule = in.epc == PSX_EXC_SENTINEL && in.same_thread && r12;
    const int at_epc = ((in.exit_pc ^ in.epc) & 0x1FFFFFFFu) == 0;
    // Comes before the policies: with no usable EPC the handler has nowhere of its own to go back
    // to, so the registers are restored whatever the policy or thread.
    if (in.reason == PSX_EXC_ESC_NO_RESUME_PC) return IRQ_RESTORE;
    switch (in.policy) {
    case 0:
        return top_level_rule ? IRQ_TOP_LEVEL_RETURN : IRQ_KEEP;
    case 1:
    case 2:
        if (in.epc == 0) return IRQ_KEEP;
        if (top_level_rule) return IRQ_TOP_LEVEL_RETURN;
        if (at_epc && (in.policy == 1 || in.same_thread)) return IRQ_RESTORE_SAME;
        return IRQ_KEEP;
    default:
        if (!(r12 && in.same_thread)) return IRQ_KEEP;
        return in.epc == PSX_EXC_SENTINEL ? IRQ_TOP_LEVEL_RETURN : IRQ_RESTORE_SAME;
    }
}

// ---- delivery ----

struct IrqSavedRegs {
    uint32_t gpr[32];
    uint32_t hi, lo;
};

static void save_regs(IrqSavedRegs* s, const CPUState* ctx) {
    std::memcpy(s->gpr, ctx->gpr, sizeof s->gpr);
    s->hi = ctx->hi;
    s->lo = ctx->lo;
}

static void load_regs(CPUState* ctx, const IrqSavedRegs* s) {
    std::memcpy(ctx->gpr, s->gpr, sizeof s->gpr);
    ctx->hi = s->hi;
    ctx->lo = s->lo;
}

// What a delivery keeps of the machinery and of the interrupted code.
struct IrqDelivery {
    IrqSavedRegs regs;
    jmp_buf outer_jmpbuf;
    void* outer_owner;
    int32_t outer_parked;
    int32_t outer_interp_active;
    uint32_t outer_safe_resume_pc;
    int32_t outer_exec_phase;
    int32_t outer_dispatch_depth;
    int32_t kept_in_exception;
    uint32_t kept_istat;
    uint32_t pend;
    uint32_t sr_before;
    uint32_t epc;
    uint32_t tcb_before;
    uint32_t handler;
    uint64_t seq;
};

// The record of a delivery; a record that newer deliveries have overwritten is
// not written through (its changes go to a scratch record).
static IrqCtxRecord* ring_entry(uint64_t seq) {
    static IrqCtxRecord s_overwritten;
    IrqCtxRecord* rec = trace_ring_at(g_irqctx_ring, seq);
    return rec ? rec : &s_overwritten;
}

// The nested run of the handler. setjmp lives here so that only this frame is
// re-entered; `target` changes after setjmp and so is volatile.
static void run_handler(CPUState* ctx, uint32_t handler, uint64_t seq) {
    volatile uint32_t target = handler;
    for (;;) {
        int v = setjmp(exception_jmpbuf);
        if (v == 0) {
            g_psx_exec_port.dispatch(ctx, target);
            return;
        }
        // The longjmp dropped the nested dispatches without their decrements, so the depth is set
        // back to the value the handler started with.
        g_psx_dispatch_depth = 0;
        if (v == 1) {
            g_psx_diag.log_restore_event(RESTORE_EV_RFE_RESUME, ctx->pc, 0);
            return;
        }
        if (v != 2) return;
        // A guest state restore inside the handler: its flow goes on at the restored pc.
        ring_entry(seq)->redirects++;
        g_psx_diag.log_restore_event(RESTORE_EV_RESTORE_RESUME, ctx->pc, 0);
        target = ctx->pc;
    }
}

// Works out the target of the two instructions at the general vector, a load of the upper half and
// an add of a signed lower half, without running them. Halves 0x8001 and 0x8000 give 0x80010000 -
// 0x8000 = 0x80008000, so the sign extension matters.
static uint32_t handler_address(CPUState* ctx, uint32_t sr_before) {
    if (sr_before & SR_BEV) return PSX_EXC_BEV_VECTOR;
    uint32_t w0 = ctx->mem_read_word(0x80000080u);
    uint32_t w1 = ctx->mem_read_word(0x80000084u);
    uint32_t handler = (w0 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFFu)));
    // The second instruction's target register gets the address too, as if the pair had run.
    // Register 0 is skipped because it must stay zero.
    uint32_t rt = (w1 >> 16) & 31;
    if (rt) ctx->gpr[rt] = handler;
    return handler;
}

// Order matters here: the old value of each global is stored in the delivery before it is
// overwritten, and the register snapshot comes before handler_address, which may change a
// register.
static void enter_delivery(CPUState* ctx, IrqDelivery* d, uint32_t pend) {
    s_last = 0x100;
    g_psx_diag.event_ring_record_aux(EVENT_RING_IRQ_DELIVER, 0, resume_pc());
    g_irq_deliver_count++;
    if (pend & 1) g_vblank_deliver_count++;
    if (pend & 4) g_cdrom_deliver_count++;
    for (uint32_t line = 0; line < PSX_IRQ_LINES; ++line) g_irq_deliver_line_count[line] += (pend >> line) & 1;

    // The total before the push is the index of the record about to be pushed, and ring_entry
    // later finds the record by it.
    d->seq = trace_ring_total(g_irqctx_ring);
    IrqCtxRecord* rec = &trace_ring_push(g_irqctx_ring);
    std::memset(rec, 0, sizeof *rec);
    rec->seq = d->seq;
    rec->cycle = psx_get_cycle_count();
    rec->frame = static_cast<uint32_t>(s_frame_count);
    rec->istat = i_stat;
    rec->imask = i_mask;
    rec->sr = ctx->cop0[PSX_COP0_SR];
    rec->d44 = ctx->mem_read_word(GAME_IRQ_WORD);
    rec->cdrom_active = static_cast<uint32_t>(dma_cdrom_transfer_active());
    rec->vblank = pend & 1;
    rec->dma_depth = g_dma_exec_depth;

    g_psx_exec_port.note_exception_entry();

    d->pend = pend;
    d->kept_in_exception = in_exception;
    d->kept_istat = i_stat;
    in_exception = 1;
    irq_check_due_refresh();
    exception_nest_depth++;
    exception_entries_total++;

    uint32_t& cause = ctx->cop0[PSX_COP0_CAUSE];
    cause &= ~CAUSE_EXCCODE;
    // pend can be 0 when a software interrupt alone caused the delivery, and then the hardware bit
    // is cleared so the handler does not see a device interrupt.
    if (d->kept_istat & i_mask & 0x7FFu)
        cause |= CAUSE_IP2;
    else
        cause &= ~CAUSE_IP2;
    g_rfe_escape_pending = 0;

    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    d->sr_before = sr;
    // Pushes the SR mode stack: the low six bits move up two and the current pair becomes 0, which
    // turns interrupts off. SR 0x401 becomes 0x404.
    sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);

    // EPC: the first nonzero candidate decides; a rejected one is not replaced.
    uint32_t cand = g_dirty_safe_resume_pc;
    if (!cand) cand = s_compiled_interrupt_resume_pc;
    // ctx->pc is a candidate only while the top-level resume is active, and only if both latches
    // are 0.
    if (!cand && psx_scheduler_top_level_resume_active()) cand = ctx->pc;
    if (cand && epc_candidate_ok(cand)) {
        d->epc = cand;
        g_exc_escape_reason = PSX_EXC_ESC_NONE;
    } else {
        // Without a usable pc the handler returns to the sentinel address, and the reason recorded
        // here makes irq_restore_rule restore the registers. The word there is zeroed, which is a
        // MIPS no-op.
        ctx->mem_write_word(PSX_EXC_SENTINEL, 0);
        d->epc = PSX_EXC_SENTINEL;
        g_exc_escape_reason = PSX_EXC_ESC_NO_RESUME_PC;
    }
    ctx->cop0[PSX_COP0_EPC] = d->epc;
    g_exception_real_epc = d->epc;
    rec->take_pc = cand;
    rec->real_epc = d->epc;
    rec->entry_sp = ctx->gpr[29];
    rec->pump_site = g_cosim_dirty_pump_site;

    save_regs(&d->regs, ctx);
    d->tcb_before = current_tcb();
    d->handler = handler_address(ctx, d->sr_before);

    d->outer_owner = g_exception_owner_fiber;
    d->outer_parked = g_pending_exception_longjmp;
    // The fiber whose stack holds the coming setjmp. Escapes compare against it, since a longjmp
    // must not land on another fiber's stack.
    g_exception_owner_fiber = g_psx_exec_port.fiber_current();
    g_pending_exception_longjmp = 0;
    if (g_psx_call_bail) {
        g_psx_call_bail = 0;
        g_psx_bail_anomaly++;
    }
    d->outer_interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    d->outer_safe_resume_pc = g_dirty_safe_resume_pc;
    // resume_pc prefers this latch, so leaving it set would make checks inside the handler report
    // the interrupted code's pc as their own.
    if (exc_clear_resume_latch()) g_dirty_safe_resume_pc = 0;
    std::memcpy(d->outer_jmpbuf, exception_jmpbuf, sizeof(jmp_buf));
    d->outer_exec_phase = g_exec_phase;
    g_exec_phase = 3;
    d->outer_dispatch_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    // Escapes pass this number to the overlay shadow's fixup, so it must move on before the
    // handler starts.
    g_exc_setjmp_epoch++;
}

// Reads g_exc_escape_reason and the pc the handler left behind, so it has to run before deliver
// clears the reason.
static void apply_restore_policy(CPUState* ctx, const IrqDelivery* d, int same_thread) {
    IrqCtxRecord* rec = ring_entry(d->seq);
    IrqRestoreInput in = {restore_policy(), g_exc_escape_reason, d->epc, ctx->pc, same_thread};
    IrqRestoreRule rule = irq_restore_rule(in);
    rec->v0_exit = ctx->gpr[2];
    rec->v1_exit = ctx->gpr[3];
    rec->ra_exit = ctx->gpr[31];
    rec->v0_saved = d->regs.gpr[2];
    rec->v1_saved = d->regs.gpr[3];
    rec->ra_saved = d->regs.gpr[31];
    rec->exit_reason = static_cast<uint32_t>(g_exc_escape_reason);
    if (rule != IRQ_KEEP) {
        load_regs(ctx, &d->regs);
        rec->restored = 1;
        // Taken from the rule that was applied, not from the thread comparison.
        rec->same_thread = rule != IRQ_RESTORE;
    }
    if (rule == IRQ_TOP_LEVEL_RETURN) {
        if (psx_scheduler_top_level_resume_active()) {
            // The compiled latch is preferred and the last recorded check pc is the fallback. If
            // both are 0, the pc left by the handler stands.
            uint32_t pc = s_compiled_interrupt_resume_pc ? s_compiled_interrupt_resume_pc : s_last_interrupt_check_pc;
            if (pc) ctx->pc = pc;
        } else {
            ctx->pc = 0;  // back to the caller
        }
    }
    rec->exit_pc = ctx->pc;
}

// Compares i_stat with its value on entry. If pend was 1 and i_stat is still 1, nothing was
// acknowledged and the long wait keeps the same line from firing again at once. If it went to 0,
// the short wait applies. A serial line that was delivered or acknowledged gets no wait.
static void set_cooldown(const IrqDelivery* d) {
    uint64_t now = psx_get_cycle_count();
    if (d->pend && i_stat == d->kept_istat)
        post_exception_cooldown_until = now + PSX_IRQ_COOLDOWN_LONG;
    else if (((~i_stat & d->kept_istat) | d->pend) & (1u << PSX_IRQ_SIO))
        post_exception_cooldown_until = 0;
    else
        post_exception_cooldown_until = now + PSX_IRQ_COOLDOWN_SHORT;
}

// A BIOS thread switch made by a top-level handler: performed at once through
// the run loop, or deferred to the next check with the interrupted code resumed.
static void detect_thread_switch(CPUState* ctx, const IrqDelivery* d, uint32_t tcb_after) {
    uint32_t from = d->tcb_before;
    // A TCB of 0 means the thread could not be read, and no switch is inferred from that.
    if (!g_psx_exec_port.hle_scheduler_enabled() || !from || !tcb_after || from == tcb_after) return;
    if (psx_read_word(tcb_after) != 0x4000u) return;
    if (g_psx_overlay_loader.shadow_native_thread_switch_bail()) return;
    const uint32_t e = d->epc;
    // Deferral needs an EPC at which the interrupted code can resume and native calls worth
    // unwinding normally. An EPC in the low 64 KB of any segment goes at once: 0x80000C80 &
    // 0x1FFF0000 is 0, while 0x80012340 leaves 0x10000 and may be deferred.
    int immediate = !defer_switch_on() || !(e & 0x1FFF0000u) || (g_psx_dispatch_depth == 0 && g_call_unit_depth == 0) ||
                    e == 0 || (e & 3) || e == PSX_EXC_SENTINEL || !psx_is_dispatchable(e);
    if (immediate) {
        g_psx_diag.log_thread_event(THREAD_EV_INEXC_SWITCH_ESCAPE, ctx, from, tcb_after, e);
        escape_to_run_loop(tcb_after);
    }
    // Undoes the handler's switch for now: registers, SR, pc and the current thread go back to the
    // interrupted code, and only the request is kept. run_deferred_switch carries it out at a
    // later check.
    load_regs(ctx, &d->regs);
    ctx->cop0[PSX_COP0_SR] = d->sr_before;
    ctx->pc = e;
    g_psx_exec_port.sched_set_current_tcb(ctx, from);
    s_defer_switch_from = from;
    s_defer_switch_target = tcb_after;
    s_defer_switch_pending = 1;
    irq_check_due_refresh();
    s_compiled_interrupt_resume_pc = 0;
    g_psx_diag.log_thread_event(THREAD_EV_INEXC_SWITCH_DEFER, ctx, from, tcb_after, e);
}

// The globals go back first, then the register policy runs, then the exception state is closed.
// detect_thread_switch must stay last because it may longjmp away and skip whatever follows.
static void deliver(CPUState* ctx, uint32_t pend) {
    IrqDelivery d;
    enter_delivery(ctx, &d, pend);
    run_handler(ctx, d.handler, d.seq);

    std::memcpy(exception_jmpbuf, d.outer_jmpbuf, sizeof(jmp_buf));
    g_exception_owner_fiber = d.outer_owner;
    g_pending_exception_longjmp = d.outer_parked;
    g_dirty_interp_active = d.outer_interp_active;
    if (exc_clear_resume_latch()) g_dirty_safe_resume_pc = d.outer_safe_resume_pc;
    g_exec_phase = d.outer_exec_phase;
    g_psx_dispatch_depth = d.outer_dispatch_depth;

    uint32_t tcb_after = current_tcb();
    // Both reads must be nonzero, so two unreadable threads do not count as the same one.
    int same_thread = d.tcb_before != 0 && d.tcb_before == tcb_after;
    apply_restore_policy(ctx, &d, same_thread);

    g_rfe_escape_pending = 0;
    g_exc_escape_reason = PSX_EXC_ESC_NONE;
    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    // Pops the SR mode stack when the handler left interrupts off: 0x404 becomes 0x401. If the
    // enable bit is already set, the handler has popped it itself and a second pop would lose a
    // level.
    if (!(sr & SR_IEC)) sr = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);

    in_exception = d.kept_in_exception;
    irq_check_due_refresh();
    if (exception_nest_depth > 0) exception_nest_depth--;
    set_cooldown(&d);
    // Lowered before the thread switch below, whose longjmp would otherwise leave the suppression
    // raised.
    psx_ls_suppress_lower();
    // Only the outermost delivery looks for a switch. A nested one returns into a handler that is
    // still running.
    if (d.kept_in_exception == 0) detect_thread_switch(ctx, &d, tcb_after);
}

// ---- the gate ----

static int netplay_hold(uint32_t pend) {
    if (!g_psx_state.netplay_active() || pend != 1) return 0;
    uint32_t pc = s_last_interrupt_check_pc;
    return pc == 0x8006CD54u || pc == 0x800768C8u;
}

// Returns 1 when an interrupt was delivered (the delivery lowered the
// load/store suppression itself).
static int evaluate(CPUState* ctx) {
    s_irq_path_eval++;
    uint32_t pend = pending();
    uint32_t swi = soft_pending(ctx);
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    if (!pend && !swi) {
        s_last = 0;
        return 0;
    }
    // A handler may itself be interrupted, but only at depth 1, with interrupts back on and no
    // escape under way. An escape in progress is about to longjmp to the current buffer, which a
    // new delivery would replace.
    if (in_exception) {
        uint64_t* why = exception_nest_depth > 1 ? &g_nestgate_depth
                        : g_rfe_escape_pending    ? &g_nestgate_rfepend
                        : g_exc_escape_reason     ? &g_nestgate_escreason
                        : !(sr & SR_IEC)          ? &g_nestgate_iec
                                                  : nullptr;
        if (why) {
            (*why)++;
            exception_reentry_blocks++;
            gate(0x201, 1);
            return 0;
        }
    }
    if (post_exception_cooldown_until) {
        if (psx_get_cycle_count() < post_exception_cooldown_until) {
            gate(0x202, 2);
            return 0;
        }
        // Zero means no cooldown, so an expired one is cleared and later checks skip the clock
        // read.
        post_exception_cooldown_until = 0;
    }
    if (!in_exception && !(sr & SR_IEC)) {
        gate(0x203, 3);
        return 0;
    }
    // Hardware lines need the SR mask bit, while software interrupts were already masked by
    // soft_pending and pass without it.
    if (!((pend && (sr & SR_IM2)) || swi) || netplay_hold(pend)) {
        gate(0x204, 4);
        return 0;
    }
    deliver(ctx, pend);
    return 1;
}

// ---- deferred thread switch ----

// Returns 1 when the check must end here (the overlay shadow asked to bail).
static int run_deferred_switch(CPUState* ctx) {
    if (!s_defer_switch_pending || !g_psx_exec_port.hle_scheduler_enabled()) return 0;
    uint32_t from = s_defer_switch_from, target = s_defer_switch_target;
    // The request is only good while the thread that was resumed is still current. If the guest
    // has switched since, it is dropped as stale.
    if (!from || !target || g_psx_exec_port.sched_current_tcb(ctx) != from) {
        s_defer_switch_pending = 0;
        s_defer_switch_from = 0;
        s_defer_switch_target = 0;
        irq_check_due_refresh();
        g_psx_diag.log_thread_event(THREAD_EV_DEFERRED_SWITCH_STALE, ctx, from, target, s_last_interrupt_check_pc);
        return 0;
    }
    uint32_t pc = s_last_interrupt_check_pc;
    // The thread's context is saved at this pc, so it must be aligned and dispatchable. Otherwise
    // the request stays pending and the next check tries again.
    if (!pc || (pc & 3) || !psx_is_dispatchable(pc) || g_cosim_dirty_pump_site != 0) return 0;
    if (g_psx_overlay_loader.shadow_native_thread_switch_bail()) return 1;
    // Cleared before the escape, which does not return; a request left set would be tried again
    // after the switch.
    s_defer_switch_pending = 0;
    s_defer_switch_from = 0;
    s_defer_switch_target = 0;
    irq_check_due_refresh();
    g_psx_exec_port.sched_save_context(ctx, from, pc);
    g_psx_exec_port.sched_set_current_tcb(ctx, target);
    g_psx_diag.log_thread_event(THREAD_EV_DEFERRED_SWITCH_ESCAPE, ctx, from, target, pc);
    escape_to_run_loop(target);
}

// ---- paths ----

static void quick_path(CPUState* ctx) {
    record_check();
    psx_ls_suppress_raise();
    if (++total_checks % HOST_POLL_PERIOD == 0) {
        host_polls(ctx, resume_pc());
        g_psx_diag.poll();
    }
    if (!evaluate(ctx)) psx_ls_suppress_lower();
}

static bool deliverable_after_polls(const CPUState* ctx) {
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    // Both SR bits must be set: 0x401 passes, 0x400 does not. Cooldown is left to evaluate.
    return pending() && !in_exception && !s_defer_switch_pending && (sr & (SR_IEC | SR_IM2)) == (SR_IEC | SR_IM2);
}

static void fast_exit(CPUState* ctx) {
    if (irq_fast_count_one()) {
        irq_fast_checks_fold();
        // The check's own resume point: inside the interpreter that is its safe
        // resume PC, not the compiled latch, which then is 0 or older than the
        // machine; a snapshot taken here resumes where this machine goes on.
        host_polls(ctx, resume_pc());
        g_psx_diag.poll();
        // A save taken by the polls first brings the devices up to the clock,
        // which can raise a line this check had not seen. The check then goes
        // on as one that found it pending, as the machine loaded from that
        // save does at its resume point: both take the interrupt here.
        if (deliverable_after_polls(ctx)) {
            quick_path(ctx);
            return;
        }
    }
    psx_ls_suppress_lower();
}

// Does all the work of a check. Due vblanks come before the pending test and the polls, so both
// see the lines they raise. Inside a handler the vblanks, host polls and deferred switch are left
// out.
static void slow_path(CPUState* ctx) {
    record_check();
    psx_ls_suppress_raise();
    ++total_checks;
    if (total_checks % HOST_POLL_PERIOD == 0) g_psx_diag.poll();
    if (total_checks % 256 == 0) g_psx_sio_ops.card_unstick_pump();
    irq_note_sio_progress();
    const int top = !in_exception;
    if (top) irq_deliver_due_vblanks();
    if (!pending()) psx_idle_note_check(ctx, s_last_interrupt_check_pc);
    if (top) {
        host_polls(ctx, s_last_interrupt_check_pc);
        // Runs before evaluate, so a thread switch already owed is made before another interrupt
        // is taken. It usually does not return here when it succeeds.
        if (run_deferred_switch(ctx)) {
            psx_ls_suppress_lower();
            return;
        }
        dispatch_count++;
    }
    if (i_stat != s_last_istat) {
        s_last_istat = i_stat;
        g_psx_diag.event_ring_record(EVENT_RING_ISTAT_CHANGE, 0);
    }
    if (g_psx_state.netplay_active()) g_psx_gpu_ops.vblank_flush_present();
    int delivered = evaluate(ctx);
    if (g_psx_state.netplay_active()) g_psx_gpu_ops.vblank_flush_present();
    if (!delivered) psx_ls_suppress_lower();
}

// Tests run in order from a handler with interrupts off, through masked lines, deferred or
// software work and deliverable lines, to nothing pending. Each path that returns to the caller
// has lowered the load/store suppression.
void psx_check_interrupts(CPUState* ctx) {
    psx_cyc_batch_flush();
    // Also where an exception handler runs with interrupts off, which returns below before any host poll.
    psx_stop_poll();
    s_irq_path_entry++;
    if (!g_irq_idle_read) {
        g_irq_idle_read = 1;
        g_irq_idle_on = psx_idle_skip_is_enabled();
        irq_check_due_refresh();
    }
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    if (in_exception) {
        if (!(sr & SR_IEC)) {
            psx_ls_suppress_lower();
            return;
        }
        slow_path(ctx);
        return;
    }
    uint32_t pend = pending();
    if (!s_defer_switch_pending && pend && (sr & (SR_IEC | SR_IM2)) != (SR_IEC | SR_IM2)) {
        s_irq_path_fast_sr++;
        fast_exit(ctx);
        return;
    }
    if (s_defer_switch_pending || soft_pending(ctx)) {
        slow_path(ctx);
        return;
    }
    if (pend) {
        quick_path(ctx);
        return;
    }
    if (g_irq_idle_on) {
        record_check();
        psx_idle_note_check(ctx, resume_pc());
        // The idle step can leave a line pending, so pending is read again rather than reusing
        // pend, and the interrupt is taken at this same check.
        if (pending()) {
            if (s_defer_switch_pending)
                slow_path(ctx);
            else
                quick_path(ctx);
            return;
        }
    }
    s_irq_path_fast_none++;
    fast_exit(ctx);
}

void psx_check_interrupts_at(CPUState* ctx, uint32_t pc) {
    if (__builtin_expect(g_psx_stand_ins.check_interrupts_at != nullptr, 0)) {
        g_psx_stand_ins.check_interrupts_at(ctx, pc);
        return;
    }
    // Saved and put back because checks nest: a handler's compiled code calls this too and would
    // otherwise leave its own pc in the interrupted code's latch.
    uint32_t prev = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = pc;
    psx_check_interrupts(ctx);
    s_compiled_interrupt_resume_pc = prev;
}

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(ctx, pc);
}

// A cheap test that delivers nothing and changes only counters. It looks at the deferred switch
// and the hardware lines, and 1 means a check is worth making, not that evaluate will deliver.
int psx_interrupt_delivery_needed(CPUState* ctx) {
    if (s_defer_switch_pending) {
        s_need_defer++;
        return 1;
    }
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    if (!pending()) {
        s_skip_none++;
        return 0;
    }
    if ((sr & (SR_IEC | SR_IM2)) != (SR_IEC | SR_IM2)) {
        s_skip_sr++;
        return 0;
    }
    if (post_exception_cooldown_until && psx_get_cycle_count() < post_exception_cooldown_until) {
        s_skip_cooldown++;
        return 0;
    }
    if (in_exception && (exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
        s_skip_nested++;
        return 0;
    }
    s_need_irq++;
    return 1;
}

// ---- leaving a handler ----

int psx_rfe_mark_escape() {
    if (__builtin_expect(g_psx_stand_ins.rfe_mark_escape != nullptr, 0)) return g_psx_stand_ins.rfe_mark_escape();
    if (in_exception) {
        g_rfe_escape_pending = 1;
        // NO_RESUME_PC is kept here because a handler that ends at the sentinel still needs its
        // unconditional restore. psx_rfe_escape_check replaces it once the handler really leaves
        // for another pc.
        if (g_exc_escape_reason != PSX_EXC_ESC_NO_RESUME_PC) g_exc_escape_reason = PSX_EXC_ESC_RFE;
    }
    return in_exception;
}

void psx_rfe_escape_check(CPUState* ctx) {
    // At the sentinel pc no jump is made, and the handler ends by returning through dispatch.
    if (!g_rfe_escape_pending || !in_exception || ctx->pc == PSX_EXC_SENTINEL) return;
    // The buffer belongs to the owner fiber's stack, so on another fiber the mark is left set.
    if (g_psx_exec_port.fiber_current() != g_exception_owner_fiber) return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == PSX_EXC_ESC_NO_RESUME_PC) g_exc_escape_reason = PSX_EXC_ESC_RFE;
    g_psx_overlay_loader.shadow_escape_fixup(g_exc_setjmp_epoch);
    longjmp(exception_jmpbuf, 1);
}

static uint32_t debug_pc() { return debug_cpu_ptr ? debug_cpu_ptr->pc : 0; }

void psx_exception_longjmp() {
    g_psx_diag.log_restore_event(RESTORE_EV_RFE_ESCAPE, debug_pc(), 0);
    deferred_exception_longjmp(1);
}

// Returns 0 outside a handler, where there is no delivery to unwind. Inside one it jumps with 2,
// and run_handler goes on at ctx->pc, which must already hold the restored pc.
int psx_restore_state_escape() {
    if (__builtin_expect(g_psx_stand_ins.restore_state_escape != nullptr, 0)) return g_psx_stand_ins.restore_state_escape();
    if (!in_exception) return 0;
    g_psx_diag.log_restore_event(RESTORE_EV_ESCAPE, debug_pc(), 0);
    deferred_exception_longjmp(2);
}

void deferred_exception_longjmp(int value) {
    g_psx_overlay_loader.shadow_escape_fixup(g_exc_setjmp_epoch);
    void* owner = g_exception_owner_fiber;
    // On another fiber the value is parked and control goes to the owner, whose stack holds the
    // setjmp frame. With no owner recorded the jump is made directly.
    if (owner && g_psx_exec_port.fiber_current() != owner) {
        g_pending_exception_longjmp = value;
        g_psx_exec_port.fiber_switch(owner);
    }
    longjmp(exception_jmpbuf, value);
}
