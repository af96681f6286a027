// The run loop: dispatches the guest and takes the escapes of deeper code.
#include "exec/psx_scheduler.h"

#include <cstdio>
#include <cstdlib>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/overlay_hooks.h"
#include "core/psx_cycles.h"
#include "core/run_state.h"
#include "core/state_hooks.h"
#include "exec/psx_bail.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch.h"
#include "exec/traps.h"
#include "platform/psx_env.h"

// Runs the guest from a setjmp point to which deeper code jumps when its host frames must be
// abandoned. The requester fills g_sched_escape and jumps; the loop clears what the dropped frames
// left, then ends or picks a resume address and dispatches again. When a dispatch returns by
// itself, the loop tries the thread that switched to the finished one, then the hook that can
// recover a pc, and otherwise stops. g_in_scheduler_run marks the time in which the jump buffer
// may be used.
int g_in_scheduler_run = 0;
uint32_t g_sched_return_tcb = 0;
int g_return_to_lobby_req = 0;
TraceRing<SchedEscapeRecord, PSX_SCHED_RING> g_sched_escape_ring;

static int s_hle_sched_default = 1;
static int s_mode = -1;

// The first ask settles the mode, so a later change of the default has no effect until the mode is
// reset. Only the first character of the variable counts: "01" means off.
int psx_hle_scheduler_enabled() {
    if (s_mode != -1) return s_mode;
    const char* v = psx_env_get("PSX_HLE_SCHEDULER");
    s_mode = (v && *v) ? (v[0] != '0') : s_hle_sched_default;
    return s_mode;
}

void psx_hle_scheduler_set_default(int flag) { s_hle_sched_default = flag != 0; }

void psx_hle_scheduler_mode_reset() {
    s_hle_sched_default = 1;
    s_mode = -1;
}


int psx_return_to_lobby_requested() { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby() { g_return_to_lobby_req = 0; }

void psx_sched_escape_note(CPUState* ctx, uint32_t current_tcb) {
    const uint64_t seq = trace_ring_total(g_sched_escape_ring);
    const SchedEscape& e = g_sched_escape;
    trace_ring_put(g_sched_escape_ring,
                   SchedEscapeRecord{static_cast<uint32_t>(seq), static_cast<uint32_t>(s_frame_count), e.code,
                                     current_tcb, e.target_tcb, e.resume_pc, ctx->pc, ctx->gpr[31], ctx->gpr[29]});
}

void psx_sched_escape_jump() {
    // The buffer is armed only while the loop runs; a jump to it at any other
    // time would land in a dead frame.
    if (!g_in_scheduler_run) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "scheduler: escape %u requested outside the run loop", g_sched_escape.code);
        trap_crash(msg);
    }
    longjmp(g_scheduler_jmpbuf, 1);
}

// Outside the run loop only the flag is set. Inside it the call does not return, and the flag
// stays set until psx_clear_return_to_lobby.
void psx_request_return_to_lobby() {
    g_return_to_lobby_req = 1;
    if (!g_in_scheduler_run) return;
    g_sched_escape = SchedEscape{SCHED_ESC_LOBBY, 0, 0};
    psx_sched_escape_jump();
}

void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        trap_crash(msg);
    }
    g_sched_escape = SchedEscape{SCHED_ESC_RESUME_AT, 0, pc};
    g_sched_top_level_resume = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_sched_escape_jump();
}

void psx_sched_forget_return_thread() { g_sched_return_tcb = 0; }

// What the abandoned host frames left behind. Cycles they batched are dropped.
static void escape_cleanup() {
    g_psx_overlay_loader.shadow_scheduler_escape_fixup();
    // The jump skips the code in the abandoned frames that would have wound these down, so they
    // are set back by hand before the next dispatch.
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    if (uint32_t* acc = g_psx_cyc_local_acc) {
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;
    }
    psx_cyc_unusual_update();
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
}

// Where the guest goes on: the requested resume pc, else the kernel's current
// thread from its TCB, else the pc word (the reset vector on the first pass).
static uint32_t resume_pc(CPUState* ctx) {
    SchedEscape& e = g_sched_escape;
    // Takes precedence over the current TCB and keeps the registers already in the CPUState.
    // Clearing the code makes the request count once; a later pass goes by the TCB again.
    if (e.code == SCHED_ESC_RESUME_AT && e.resume_pc) {
        e.code = SCHED_ESC_NONE;
        ctx->pc = e.resume_pc;
        psx_irq_arm_compiled_resume_pc(ctx->pc);
        return ctx->pc;
    }
    uint32_t t = psx_sched_current_tcb(ctx);
    e.code = SCHED_ESC_NONE;
    if (!psx_sched_tcb_valid(ctx, t)) return ctx->pc;
    uint32_t pc = psx_restore_context_from_tcb(ctx, t);
    if (!psx_is_dispatchable(pc)) {
        char msg[112];
        std::snprintf(msg, sizeof msg, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", t, pc);
        trap_crash(msg);
    }
    ctx->pc = pc;
    return pc;
}

// After the top level returned: resume the thread that switched to this one.
static bool return_switch(CPUState* ctx) {
    uint32_t r = g_sched_return_tcb;
    if (!psx_sched_tcb_valid(ctx, r) || r == psx_sched_current_tcb(ctx)) return false;
    // Used up here, so one switch leads to at most one return.
    g_sched_return_tcb = 0;
    psx_sched_set_current_tcb(ctx, r);
    g_sched_escape = SchedEscape{SCHED_ESC_SWITCH, r, 0};
    psx_sched_escape_note(ctx, psx_sched_current_tcb(ctx));
    return true;
}

int psx_scheduler_run(CPUState* ctx_arg) {
    CPUState* volatile run_ctx = ctx_arg;  // read again after an escape
    g_in_scheduler_run = 1;
    g_sched_escape.code = SCHED_ESC_NONE;
    for (;;) {
        // Armed anew on each pass. It gives nonzero only after a jump, so a plain continue skips
        // the cleanup.
        if (setjmp(g_scheduler_jmpbuf) != 0) escape_cleanup();
        CPUState* ctx = run_ctx;
        uint32_t code = g_sched_escape.code;
        if (code == SCHED_ESC_STOP || code == SCHED_ESC_LOBBY) {
            // Cleared before leaving, because the jump buffer refers to this frame and is dead
            // once it returns.
            g_in_scheduler_run = 0;
            return static_cast<int>(code);
        }
        if (code == SCHED_ESC_FATAL) {
            g_in_scheduler_run = 0;
            trap_crash("scheduler: structured FATAL escape");
        }
        psx_dispatch(ctx, resume_pc(ctx));
        if (return_switch(ctx)) continue;
        uint32_t pc = 0;
        if (g_psx_state.netplay_rb_recover_null_pc(ctx, &pc) && pc != 0) {
            g_sched_escape = SchedEscape{SCHED_ESC_RESUME_AT, 0, pc};
            continue;
        }
        g_sched_escape.code = SCHED_ESC_STOP;
        g_in_scheduler_run = 0;
        return 0;
    }
}
