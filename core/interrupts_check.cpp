#include "core/interrupts.h"
#include "diag/crash_trace.h"

// Exception delivery is not built yet: checks find nothing to deliver.
int32_t g_rfe_escape_pending = 0;
void psx_check_interrupts(CPUState*) {}
void psx_check_interrupts_at(CPUState*, uint32_t) {}
int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
void psx_exception_longjmp() { psx_fatal_halt("exception return outside a handler"); }
int psx_rfe_mark_escape() { return 0; }
void psx_rfe_escape_check(CPUState*) {}
