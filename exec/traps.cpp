#include "exec/traps.h"

#include "diag/crash_trace.h"
#include "exec/cpu_state.h"

uint64_t g_sentinel_reach_traps = 0;

// System calls are not served yet: each one completes at once.
int psx_syscall(CPUState* ctx, uint32_t) { return ctx->pc = 0; }
void psx_break(CPUState*, uint32_t, uint32_t) { psx_fatal_halt("BREAK"); }
