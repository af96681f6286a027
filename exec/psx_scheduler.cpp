#include "exec/psx_scheduler.h"

#include "core/memory.h"

// Minimal until the run loop lands: HLE mode, no top-level resume, the current
// TCB kept in the process control block's first word, no context save.
jmp_buf g_scheduler_jmpbuf;
SchedEscape g_sched_escape = {};
int psx_hle_scheduler_enabled() { return 1; }
int psx_scheduler_top_level_resume_active() { return 0; }

uint32_t psx_sched_current_tcb(CPUState*) {
    uint32_t pcb = psx_read_word(0x108);
    return pcb ? psx_read_word(pcb & 0x1FFFFFFFu) : 0;
}

void psx_sched_set_current_tcb(CPUState*, uint32_t tcb) {
    uint32_t pcb = psx_read_word(0x108);
    if (pcb) psx_write_word(pcb & 0x1FFFFFFFu, tcb);
}

void psx_sched_save_context(CPUState*, uint32_t, uint32_t) {}
