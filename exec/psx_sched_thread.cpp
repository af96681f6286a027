// Guest kernel thread tables, TCB save and restore, and the change-thread
// system call of the HLE mode.
#include <cstdio>

#include "core/cpu_state.h"
#include "core/diag_hooks.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/overlay_hooks.h"
#include "exec/dispatch_reach.h"
#include "exec/psx_fiber.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"

// Moves thread registers between the CPUState and the TCBs in guest memory, and decides how a
// change-thread call proceeds. A call made during an exception returns through the current TCB;
// otherwise it goes to the fiber switch or to hle_switch. The latter checks both TCBs, saves a
// runnable caller, makes the target current and jumps to the run loop, which loads the target from
// its TCB. The fiber mode shares the same checks, save and restore, and both report their steps
// through the event hook.
TraceRing<ThreadCtxRecord, PSX_SCHED_RING> g_thread_ctx_ring;
uint32_t g_pc0_reason = 0;
uint64_t g_sched_thread_switches = 0;

enum : uint32_t { SP = 29, RA = 31, K0 = 26 };
enum : uint32_t {
    EV_SAVE = 1,
    EV_RESTORE = 2,
    EV_CHANGE_ENTER = 3,
    EV_INVALID = 4,
    EV_SAME = 5,
    EV_TARGET_MISSING = 7,
    EV_SWITCH_TO = 8,
    EV_SYSCALL3_ENTER = 20,
    EV_SYSCALL3_ENTER_IN_EXC = 24,
    PARITY_YIELD = 3,
};

static uint32_t rd(CPUState* ctx, uint32_t a) { return ctx->mem_read_word(a); }
static void wr(CPUState* ctx, uint32_t a, uint32_t v) { ctx->mem_write_word(a, v); }

void psx_sched_thread_event(uint32_t kind, CPUState* ctx, uint32_t a, uint32_t b, uint32_t c) {
    // Both scheduler modes report a switch with the same event number, 8, so this one place counts
    // the switches of both.
    if (kind == EV_SWITCH_TO) ++g_sched_thread_switches;
    g_psx_diag.log_thread_event(kind, ctx, a, b, c);
}

uint32_t psx_sched_current_tcb(CPUState* ctx) {
    uint32_t pcb = rd(ctx, PSX_KT_PCB);
    return pcb ? rd(ctx, pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb) {
    uint32_t pcb = rd(ctx, PSX_KT_PCB);
    if (pcb) wr(ctx, pcb, tcb);
}

// The subtraction is unsigned, so an address below the array wraps and fails the size test: base -
// 4 gives 0xFFFFFFFC. The remainder test rejects addresses inside a TCB.
int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb) {
    uint32_t base = rd(ctx, PSX_KT_TCB_ARRAY), size = rd(ctx, PSX_KT_TCB_ARRAY_SIZE);
    uint32_t off = tcb - base;
    return base && size && off < size && off % PSX_TCB_SIZE == 0;
}

// Offers each runnable thread other than the current one to the callback and returns the first it
// accepts, or 0. The bound on the RAM window ends the walk even if the size word holds garbage.
uint32_t psx_sched_find_waiting_thread(const PsxDispatchView& view, int (*each)(uint32_t tcb, uint32_t pc, void* env),
                                       void* env) {
    const auto word = [&view](uint32_t a) { return psx_dispatch_view_word(view, a); };
    const uint32_t base = word(PSX_KT_TCB_ARRAY), size = word(PSX_KT_TCB_ARRAY_SIZE), pcb = word(PSX_KT_PCB);
    const uint32_t current = pcb ? word(pcb) : 0;
    // Every valid TCB (psx_sched_tcb_valid) in array order.
    for (uint32_t off = 0; base && off < size && off < PSX_RAM_WINDOW_BYTES; off += PSX_TCB_SIZE) {
        const uint32_t t = base + off;
        if (t != current && word(t) == PSX_TCB_STATUS_RUNNABLE && each(t, word(t + PSX_TCB_PC), env)) return t;
    }
    return 0;
}

static void ctx_record(CPUState* ctx, uint8_t op, uint32_t tcb, uint32_t resume_pc) {
    const uint64_t seq = trace_ring_total(g_thread_ctx_ring);
    trace_ring_put(g_thread_ctx_ring,
                   ThreadCtxRecord{static_cast<uint32_t>(seq), static_cast<uint32_t>(s_frame_count), op, tcb, resume_pc,
                                   ctx->gpr[SP], ctx->gpr[RA], ctx->cop0[PSX_COP0_SR], ctx->cop0[PSX_COP0_EPC]});
}

static void sentinel_persisted(uint32_t tcb, const char* where) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXC_SENTINEL, tcb, where);
    trap_crash(msg);
}

// r0 and k0 are not transferred.
static bool transferred(uint32_t i) { return i != 0 && i != K0; }

void psx_save_context_to_tcb(CPUState* ctx, uint32_t t, uint32_t resume_pc) {
    // Checked before the first write, so the TCB still holds its earlier context when the program
    // stops.
    if (resume_pc == PSX_EXC_SENTINEL) sentinel_persisted(t, "save_context_to_tcb");
    for (uint32_t i = 1; i < 32; ++i)
        if (transferred(i)) wr(ctx, t + PSX_TCB_REGS + 4 * i, ctx->gpr[i]);
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    wr(ctx, t + PSX_TCB_PC, resume_pc);
    wr(ctx, t + PSX_TCB_HI, ctx->hi);
    wr(ctx, t + PSX_TCB_LO, ctx->lo);
    // Stores SR as it would look after an exception entry, with the low four mode and interrupt
    // bits moved up by two. The restore shifts them back: 0x401 is stored as 0x404 and loaded as
    // 0x401.
    wr(ctx, t + PSX_TCB_SR, (sr & 0xFFFFFFC0u) | ((sr << 2) & 0x3Cu));
    wr(ctx, t + PSX_TCB_CAUSE, ctx->cop0[PSX_COP0_CAUSE]);
    ctx_record(ctx, 0, t, resume_pc);
    psx_sched_thread_event(EV_SAVE, ctx, t, t, resume_pc);
}

void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
    psx_save_context_to_tcb(ctx, tcb, resume_pc);
}

// Returns the resume pc but leaves the pc word alone; a caller that wants to go on there sets or
// dispatches it. k0 receives that pc instead of its saved value.
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t t) {
    for (uint32_t i = 1; i < 32; ++i)
        if (transferred(i)) ctx->gpr[i] = rd(ctx, t + PSX_TCB_REGS + 4 * i);
    ctx->hi = rd(ctx, t + PSX_TCB_HI);
    ctx->lo = rd(ctx, t + PSX_TCB_LO);
    uint32_t sr = rd(ctx, t + PSX_TCB_SR);
    ctx->cop0[PSX_COP0_SR] = (sr & 0xFFFFFFC0u) | ((sr >> 2) & 0x0Fu);
    ctx->cop0[PSX_COP0_CAUSE] = rd(ctx, t + PSX_TCB_CAUSE);
    // The CAUSE word just loaded dates from the save, so its interrupt line bit is brought up to
    // date with the present interrupt state.
    psx_irq_refresh_cause_ip2();
    uint32_t pc = rd(ctx, t + PSX_TCB_PC);
    ctx->gpr[K0] = pc;
    if (pc == PSX_EXC_SENTINEL) sentinel_persisted(t, "restore_context_from_tcb");
    ctx_record(ctx, 1, t, pc);
    psx_sched_thread_event(EV_RESTORE, ctx, psx_sched_current_tcb(ctx), t, pc);
    return pc;
}

// Ends a call that cannot switch by going on where the current thread's TCB says, or at EPC when
// there is no current thread. The result 1 tells the dispatcher to continue at the pc word.
int psx_sched_fallback_return(CPUState* ctx) {
    uint32_t pcb = rd(ctx, PSX_KT_PCB);
    uint32_t t = pcb ? rd(ctx, pcb) : 0;
    if (t == 0) {  // return from exception in place
        uint32_t sr = ctx->cop0[PSX_COP0_SR];
        ctx->cop0[PSX_COP0_SR] = (sr & 0xFFFFFFF0u) | ((sr >> 2) & 0x0Fu);
        ctx->pc = ctx->cop0[PSX_COP0_EPC];
        return 1;
    }
    // Unlike psx_restore_context_from_tcb, this loads k0 from the TCB too and sets the pc word
    // itself.
    for (uint32_t i = 1; i < 32; ++i) ctx->gpr[i] = rd(ctx, t + PSX_TCB_REGS + 4 * i);
    ctx->hi = rd(ctx, t + PSX_TCB_HI);
    ctx->lo = rd(ctx, t + PSX_TCB_LO);
    ctx->pc = rd(ctx, t + PSX_TCB_PC);
    uint32_t sr = rd(ctx, t + PSX_TCB_SR);
    ctx->cop0[PSX_COP0_SR] = (sr & 0xFFFFFFC0u) | ((sr >> 2) & 0x0Fu);
    // The host frames of the exception handler are still on the stack, so they are left by a jump
    // rather than by returning through them.
    if (psx_get_in_exception()) {
        g_exc_escape_reason = 2;
        g_rfe_escape_pending = 0;
        psx_exception_longjmp();
    }
    return 1;
}

// Returns -1 when the switch may go ahead; 0 or 1 is the finished result of the call, which the
// caller passes on unchanged.
int psx_sched_change_checks(CPUState* ctx, uint32_t target, uint32_t* cur_out) {
    uint32_t cur = psx_sched_current_tcb(ctx);
    *cur_out = cur;
    psx_sched_thread_event(EV_CHANGE_ENTER, ctx, cur, target);
    if (!psx_sched_tcb_valid(ctx, cur) || !psx_sched_tcb_valid(ctx, target)) {
        psx_sched_thread_event(EV_INVALID, ctx, cur, target);
        return psx_sched_fallback_return(ctx);
    }
    if (target == cur) {
        psx_sched_thread_event(EV_SAME, ctx, target, target, ctx->gpr[RA]);
        ctx->pc = 0;
        g_pc0_reason = PSX_PC0_SAME_THREAD;
        return 0;
    }
    return -1;
}

static int hle_switch(CPUState* ctx, uint32_t target) {
    uint32_t cur = 0;
    int early = psx_sched_change_checks(ctx, target, &cur);
    if (early >= 0) return early;
    if (rd(ctx, target) != PSX_TCB_STATUS_RUNNABLE) {
        psx_sched_thread_event(EV_TARGET_MISSING, ctx, cur, target);
        return psx_sched_fallback_return(ctx);
    }
    // That call has raised the host-stack bail; the caller unwinds.
    if (g_psx_overlay_loader.shadow_native_thread_switch_bail()) return 1;
    // The caller resumes at its ra, as if the call had returned.
    if (rd(ctx, cur) == PSX_TCB_STATUS_RUNNABLE) psx_save_context_to_tcb(ctx, cur, ctx->gpr[RA]);
    // Must come before the jump: the run loop resumes the thread that the PCB names, not the
    // target in the escape record.
    psx_sched_set_current_tcb(ctx, target);
    g_sched_escape = SchedEscape{SCHED_ESC_SWITCH, target, 0};
    // Remembered so that the run loop can go back to this thread when the target's top-level code
    // returns.
    g_sched_return_tcb = cur;
    psx_sched_escape_note(ctx, cur);
    psx_sched_thread_event(EV_SWITCH_TO, ctx, cur, target);
    if (g_psx_diag.parity_trace_is_armed())
        g_psx_diag.parity_trace_record(PARITY_YIELD, ctx->pc, ctx->gpr[RA], ctx->gpr[SP], target, traps_parity_rw, ctx);
    psx_sched_escape_jump();
}

int psx_sched_change_thread(CPUState* ctx, uint32_t target) {
    uint32_t cur = psx_sched_current_tcb(ctx);
    int in_exc = psx_get_in_exception();
    psx_sched_thread_event(in_exc ? EV_SYSCALL3_ENTER_IN_EXC : EV_SYSCALL3_ENTER, ctx, cur, target, ctx->pc);
    if (in_exc) return psx_sched_fallback_return(ctx);
    if (!psx_hle_scheduler_enabled()) return psx_fiber_change_thread(ctx, target);
    return hle_switch(ctx, target);
}
