// The run loop and the BIOS-thread scheduler.
//
// psx_scheduler_run dispatches the guest from a resume address and regains
// control either when the guest's top-level code returns or when deeper code
// escapes to g_scheduler_jmpbuf after writing its request into g_sched_escape.
// Thread switches, state loads and the return to the lobby reach the loop this
// way. Frames that an escape skips must hold no objects with destructors.
//
// The guest kernel keeps its threads in TCBs in guest RAM: word 0x108 points to
// the process control block (whose first word is the current TCB), word 0x110
// to the TCB array and word 0x114 holds its size. In the default HLE mode every
// thread runs on the loop's one host stack and lives between switches only in
// its TCB; the fiber mode gives each thread a host fiber of its own.
#pragma once
#include <csetjmp>
#include <cstdint>

#include "core/run_state.h"
#include "core/trace_ring.h"

struct CPUState;
struct PsxDispatchView;

extern int g_in_scheduler_run;
extern uint32_t g_sched_return_tcb;  // HLE: the thread that last switched away
extern int g_return_to_lobby_req;

// Why a trap service last set the pc word to 0 (diagnostics).
enum PsxPc0Reason : uint32_t {
    PSX_PC0_FIBER_ENTRY = 0,
    PSX_PC0_SAME_THREAD = 1,
    PSX_PC0_FIBER_RESUMED = 2,
    PSX_PC0_CRITICAL_SECTION = 3,
    PSX_PC0_UNRESOLVED = 4,  // an unresolved dispatch survived, or a dispatch to 0
};
extern uint32_t g_pc0_reason;

enum : uint32_t {
    PSX_KT_PCB = 0x108,
    PSX_KT_TCB_ARRAY = 0x110,
    PSX_KT_TCB_ARRAY_SIZE = 0x114,
    PSX_TCB_SIZE = 192,
    PSX_TCB_STATUS_RUNNABLE = 0x4000,
    PSX_TCB_STATUS_CLOSED = 0x1000,
    PSX_TCB_REGS = 0x08,
    PSX_TCB_PC = 0x88,
    PSX_TCB_HI = 0x8C,
    PSX_TCB_LO = 0x90,
    PSX_TCB_SR = 0x94,
    PSX_TCB_CAUSE = 0x98,
    PSX_SCHED_RING = 256,
};

// Trace rings; entry seq & 0xFF. The debug server reads the thread-context layout.
struct ThreadCtxRecord {
    uint32_t seq;
    uint32_t frame;
    uint8_t op;  // 0 save, 1 restore
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
};
struct SchedEscapeRecord {
    uint32_t seq, frame, code, current_tcb, target_tcb, resume_pc, pc, ra, sp;
};
extern TraceRing<ThreadCtxRecord, PSX_SCHED_RING> g_thread_ctx_ring;
extern TraceRing<SchedEscapeRecord, PSX_SCHED_RING> g_sched_escape_ring;

// Runs the guest. 0 when the top-level code returned with nothing to resume
// (the escape record then holds 3), else the code 3 or 4 an escape delivered.
int psx_scheduler_run(CPUState* ctx);
// Restarts the loop at pc after a state load; does not return.
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active();
void psx_scheduler_top_level_resume_clear();

// 1 HLE mode, 0 fiber mode; fixed by the first query (PSX_HLE_SCHEDULER, else the default).
int psx_hle_scheduler_enabled();
void psx_hle_scheduler_set_default(int flag);
// As at start-up: the default HLE and the mode not yet fixed.
void psx_hle_scheduler_mode_reset();

void psx_request_return_to_lobby();
int psx_return_to_lobby_requested();
void psx_clear_return_to_lobby();

// Kernel tables and TCB transfer.
uint32_t psx_sched_current_tcb(CPUState* ctx);
void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb);
int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb);
// The waiting threads on the machine view (the live one, or a save state's
// before it is loaded): the valid TCBs marked runnable, but the current
// thread's (its block is written when it switches away), in array order; a
// switch to one restores it and dispatches its resume pc. Calls each(tcb,
// resume_pc, env) for each and stops at the first that answers nonzero,
// returning its TCB; 0 when none did. At most 8 MiB of array is looked at.
uint32_t psx_sched_find_waiting_thread(const PsxDispatchView& view, int (*each)(uint32_t tcb, uint32_t pc, void* env),
                                       void* env);
// A save state was loaded: the thread that last switched away belongs to the
// run the state replaced. A thread of the state that returns to the top then
// ends the run as it does when the state is loaded at start-up.
void psx_sched_forget_return_thread();
void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb);

// System call 3 (a1 = target TCB): 0 the call completes, 1 control moved; an
// HLE switch does not return.
int psx_sched_change_thread(CPUState* ctx, uint32_t target);
// No switch: the current thread's last saved context (or a return from
// exception in place when there is no current TCB). Returns 1.
int psx_sched_fallback_return(CPUState* ctx);
// The opening checks of a change-thread call, shared by both scheduler modes:
// -1 when the switch goes on (*cur_out = the current TCB), else the call's result.
int psx_sched_change_checks(CPUState* ctx, uint32_t target, uint32_t* cur_out);
// Appends g_sched_escape to the escape ring, naming current_tcb.
void psx_sched_escape_note(CPUState* ctx, uint32_t current_tcb);
// Jumps to the run loop with the request in g_sched_escape; does not return.
[[noreturn]] void psx_sched_escape_jump();
// Thread switches made by change-thread calls (either mode; the hand-back of a
// finished thread is not counted).
extern uint64_t g_sched_thread_switches;
// Reports a thread event to the debug server.
void psx_sched_thread_event(uint32_t kind, CPUState* ctx, uint32_t a, uint32_t b, uint32_t c = 0);
