// The run loop's escape protocol and BIOS-thread services used by the
// interrupt delivery.
#pragma once
#include <csetjmp>
#include <cstdint>

struct CPUState;

enum SchedEscapeCode : uint32_t {
    SCHED_ESC_NONE = 0,
    SCHED_ESC_SWITCH = 1,
};

struct SchedEscape {
    uint32_t code;        // SchedEscapeCode
    uint32_t target_tcb;
    uint32_t resume_pc;
};

// Escapers write g_sched_escape, then longjmp(g_scheduler_jmpbuf, 1).
extern jmp_buf g_scheduler_jmpbuf;
extern SchedEscape g_sched_escape;

// 1 in the HLE mode (threads switched by the run loop), 0 in the fiber mode.
int psx_hle_scheduler_enabled();
// 1 while the run loop restarts the guest at a top-level resume address.
int psx_scheduler_top_level_resume_active();

// The current TCB (0 without a process control block) and its replacement.
uint32_t psx_sched_current_tcb(CPUState* ctx);
void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb);
// Saves the registers into tcb with resume_pc as the thread's resume address.
void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
