// Execution state that interrupt delivery, idle skipping and the memory bus
// share with the dispatcher, the interpreter, the run loop and native overlay
// code. It is defined here so that the core reads and resets it without
// reaching up; the execution side sets it (exec/psx_scheduler.h,
// exec/psx_bail.h, exec/dirty_ram_interp.h and exec/precise_slice.h say what
// each member means to it).
#pragma once
#include <csetjmp>
#include <cstdint>

// ---- The run loop's escape ---------------------------------------------------

enum SchedEscapeCode : uint32_t {
    SCHED_ESC_NONE = 0,       // resume the kernel's current thread
    SCHED_ESC_SWITCH = 1,     // the current-TCB word already names the new thread
    SCHED_ESC_RESUME_AT = 2,  // resume the guest at resume_pc
    SCHED_ESC_STOP = 3,       // leave the loop
    SCHED_ESC_LOBBY = 4,      // leave the loop for the lobby
    SCHED_ESC_FATAL = 5,      // structured fatal stop
};

struct SchedEscape {
    uint32_t code;        // SchedEscapeCode; values above 5 act as 0
    uint32_t target_tcb;  // informational
    uint32_t resume_pc;   // with SCHED_ESC_RESUME_AT
};

extern jmp_buf g_scheduler_jmpbuf;  // every escape jumps here with 1
extern SchedEscape g_sched_escape;  // written immediately before the jump
extern int g_sched_top_level_resume;

// A resume through the run loop's top level is in progress (an interrupt then
// takes the guest pc as its return address).
int psx_scheduler_top_level_resume_active();
void psx_scheduler_top_level_resume_clear();

// ---- Nesting on the host stack ---------------------------------------------

extern int32_t g_psx_dispatch_depth;  // dispatcher activations on the host stack
extern int32_t g_call_unit_depth;     // native overlay call units running
// Non-null while native overlay code runs: folds the cycles it has charged.
extern void (*g_overlay_flush_pending_cycles)();

// The host-stack bail. The flag and counters are shared with overlay libraries,
// which receive their addresses, so their widths are fixed.
extern uint32_t g_psx_call_bail;       // nonzero while a bail is unwinding
extern uint64_t g_psx_bail_first;      // bails raised
extern uint64_t g_psx_bail_resolved;   // bails that reached the frame they looked for
extern uint64_t g_psx_bail_flattened;  // bails absorbed by the outermost dispatcher
extern uint64_t g_psx_bail_anomaly;    // bails still raised when an interrupt was delivered

// ---- The interpreter as interrupt delivery sees it ----------------------------

extern int32_t g_dirty_interp_active;     // 1 while interpreted dispatch runs
extern uint32_t g_dirty_safe_resume_pc;   // where interpreted execution may resume, 0 none
extern uint32_t g_cosim_dirty_pump_site;  // which interpreter site made the running check, 0 none
extern int32_t g_precise_mode;            // 1 while a precise slice runs

// ---- Game start ----------------------------------------------------------------

// Set once per run when the game's own code is first dispatched (the
// function-entry trace sets it); memory guards change behaviour on it.
extern int32_t g_fntrace_game_started;
int fntrace_is_game_started();
