// The fiber mode of the BIOS-thread scheduler: the host-thread slots, the
// change-thread switch and the start routine of a thread fiber.
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/overlay_hooks.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_fiber.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"
#include "platform/psx_env.h"

// Runs BIOS threads on host fibers. A change-thread call saves a runnable caller's registers to
// its TCB, finds or makes a fiber for the target, loads the target's registers into the shared
// CPUState and switches; it goes on in switch_back once another fiber switches to the caller. A
// new fiber dispatches from its TCB's pc and, when that returns, hands control to the fiber noted
// in its slot. The slot table and the converted main fiber are the state these steps share.
enum : uint32_t {
    RA = 31,
    EV_CHANGE_ENTER = 3,
    EV_INVALID = 4,
    EV_SAME = 5,
    EV_INACTIVE_CURRENT = 6,
    EV_TARGET_MISSING = 7,
    EV_SWITCH_TO = 8,
    EV_SWITCH_BACK = 9,
    EV_FIBER_ENTRY = 10,
    EV_FIBER_DONE = 11,
    EV_FIBER_RETURN_RESTORE = 12,
    EV_FIBER_DISPATCH_EXIT = 13,
    EV_FIBER_DISPATCH_EXIT_IN_EXC = 26,
};

static PsxFiber s_main_fiber = nullptr;
static HostThreadSlot s_host_threads[PSX_FIBER_SLOTS];
static int s_fiber_kb = -1;

static uint32_t rd(CPUState* ctx, uint32_t a) { return ctx->mem_read_word(a); }

int psx_fiber_stack_kb() {
    if (s_fiber_kb >= 0) return s_fiber_kb;
    // Capped so that KiB x 1024 cannot overflow; a mapping that large fails
    // and is reported by the create.
    int64_t kb = 0;
    s_fiber_kb = psx_env_count_clamped("PSX_FIBER_STACK_KB", 256, 1 << 21, &kb) ? static_cast<int>(kb) : 1024;
    return s_fiber_kb;
}

const HostThreadSlot* psx_fiber_slot(uint32_t index) {
    return index < PSX_FIBER_SLOTS ? &s_host_threads[index] : nullptr;
}

PsxFiber psx_fiber_main() { return s_main_fiber; }

// The running fiber is not freed, since this code stands on its stack, but its slot is cleared
// like the others; the next change-thread call enters it in a new slot.
void psx_fiber_slots_reset() {
    const PsxFiber self = psx_fiber_current();
    for (HostThreadSlot& s : s_host_threads) {
        if (s.in_use && s.owns_fiber && s.fiber && s.fiber != self) psx_fiber_destroy(s.fiber);
        s = HostThreadSlot{};
    }
}

static HostThreadSlot* slot_find(uint32_t tcb) {
    for (HostThreadSlot& s : s_host_threads)
        if (s.in_use && s.tcb == tcb) return &s;
    return nullptr;
}

// A slot stays taken when its thread ends, so the table fills by distinct TCB addresses and a 33rd
// one stops the program.
static HostThreadSlot* slot_new() {
    for (HostThreadSlot& s : s_host_threads) {
        if (s.in_use) continue;
        s = HostThreadSlot{};
        s.in_use = 1;
        return &s;
    }
    trap_crash("BIOS thread fiber table full");
}

// Overwrites the fiber field without freeing it, so the caller destroys an old fiber first. The
// tcb and cpu fields must be set before the fiber first runs, because its start routine reads
// them.
static void slot_create_fiber(HostThreadSlot* s, CPUState* ctx, uint32_t tcb) {
    s->tcb = tcb;
    s->cpu = ctx;
    s->return_fiber = nullptr;
    s->return_tcb = 0;
    s->owns_fiber = 1;
    s->finished = 0;
    s->fiber = psx_fiber_create(static_cast<size_t>(psx_fiber_stack_kb()) * 1024u, psx_thread_fiber_entry, s);
    if (!s->fiber) trap_crash("psx_fiber_create failed for BIOS thread");
}

// The calling thread runs again: restore it and carry out an exception escape
// that was parked for this fiber.
static int switch_back(CPUState* ctx, uint32_t cur, uint32_t target, bool cur_saved) {
    if (cur_saved && psx_sched_tcb_valid(ctx, cur)) {
        psx_sched_set_current_tcb(ctx, cur);
        psx_restore_context_from_tcb(ctx, cur);
    }
    // The jump buffer belongs to a frame on the owner's stack, so the jump may only be made while
    // that fiber runs. The request is cleared first because longjmp does not come back here.
    if (g_pending_exception_longjmp && psx_fiber_current() == g_exception_owner_fiber) {
        int v = g_pending_exception_longjmp;
        g_pending_exception_longjmp = 0;
        g_psx_overlay_loader.shadow_escape_fixup(g_exc_setjmp_epoch);
        std::longjmp(exception_jmpbuf, v);
    }
    psx_sched_thread_event(EV_SWITCH_BACK, ctx, target, cur);
    g_pc0_reason = PSX_PC0_FIBER_RESUMED;
    ctx->pc = 0;
    return 0;
}

int psx_fiber_change_thread(CPUState* ctx, uint32_t target) {
    g_psx_ds_notes.thread_switch();
    uint32_t cur = 0;
    int early = psx_sched_change_checks(ctx, target, &cur);
    if (early >= 0) return early;
    if (g_psx_overlay_loader.shadow_native_thread_switch_bail()) return 1;
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) trap_crash("psx_fiber_convert_thread failed");
    }
    PsxFiber self = psx_fiber_current();

    HostThreadSlot* cs = slot_find(cur);
    if (!cs) cs = slot_new();
    cs->tcb = cur;
    cs->fiber = self;
    cs->cpu = ctx;
    // Leaves the converted main fiber marked as not owned, which keeps the reset and the
    // replacement of finished fibers from destroying it.
    cs->owns_fiber = self != s_main_fiber;
    cs->finished = 0;

    bool cur_saved = false;
    uint32_t cur_status = rd(ctx, cur);
    if (cur_status == PSX_TCB_STATUS_RUNNABLE) {
        psx_save_context_to_tcb(ctx, cur, ctx->gpr[RA]);
        cur_saved = true;
    } else {
        // Marks the host frames of a closed thread as dead: if its TCB is made runnable again, the
        // next switch to it builds a new fiber instead of resuming the old call chain.
        if (cur_status == PSX_TCB_STATUS_CLOSED) cs->finished = 1;
        psx_sched_thread_event(EV_INACTIVE_CURRENT, ctx, cur, target);
    }

    HostThreadSlot* ts = slot_find(target);
    if (rd(ctx, target) != PSX_TCB_STATUS_RUNNABLE) {
        psx_sched_thread_event(EV_TARGET_MISSING, ctx, cur, target);
        return psx_sched_fallback_return(ctx);
    }
    if (!ts) {
        ts = slot_new();
        slot_create_fiber(ts, ctx, target);
    } else if (!ts->fiber) {
        slot_create_fiber(ts, ctx, target);
    } else if (ts->finished) {
        if (ts->owns_fiber && ts->fiber != self) psx_fiber_destroy(ts->fiber);
        slot_create_fiber(ts, ctx, target);
    }
    // Set after the fiber is made, because slot_create_fiber clears both. They are renewed at each
    // switch, so a thread that ends goes back to the last one that switched to it.
    ts->return_fiber = cs->fiber;
    ts->return_tcb = cur;

    // The target's registers must be in place before its fiber runs: a thread that left without
    // being saved does not reload them in switch_back.
    psx_sched_set_current_tcb(ctx, target);
    psx_restore_context_from_tcb(ctx, target);
    psx_sched_thread_event(EV_SWITCH_TO, ctx, cur, target);
    psx_fiber_switch(ts->fiber);
    return switch_back(ctx, cur, target, cur_saved);
}

void psx_thread_fiber_entry(void* parameter) {
    HostThreadSlot* s = static_cast<HostThreadSlot*>(parameter);
    CPUState* ctx = s->cpu;
    uint32_t t = s->tcb;
    psx_sched_thread_event(EV_FIBER_ENTRY, ctx, psx_sched_current_tcb(ctx), t);
    psx_sched_set_current_tcb(ctx, t);
    uint32_t pc = psx_restore_context_from_tcb(ctx, t);
    g_pc0_reason = PSX_PC0_FIBER_ENTRY;
    if (pc) psx_dispatch(ctx, pc);
    psx_sched_thread_event(psx_get_in_exception() ? EV_FIBER_DISPATCH_EXIT_IN_EXC : EV_FIBER_DISPATCH_EXIT, ctx,
                           psx_sched_current_tcb(ctx), t, pc ? g_pc0_reason : 0);
    psx_sched_thread_event(EV_FIBER_DONE, ctx, psx_sched_current_tcb(ctx), t, pc);
    s->finished = 1;
    if (s->return_fiber) {
        if (psx_sched_tcb_valid(ctx, s->return_tcb)) {
            psx_sched_set_current_tcb(ctx, s->return_tcb);
            psx_restore_context_from_tcb(ctx, s->return_tcb);
        }
        psx_sched_thread_event(EV_FIBER_RETURN_RESTORE, ctx, t, s->return_tcb);
        psx_fiber_switch(s->return_fiber);
    }
    // A finished fiber is given a new one before its thread runs again, so
    // getting here means nobody is left to take over.
    trap_crash("BIOS thread fiber returned with no scheduler target");
}
