#include "exec/dirty_ram_interp.h"

#include <cstring>

int dirty_ram_interp_is_active() { return g_dirty_interp_active; }
int psx_exec_phase() { return g_exec_phase; }

// Shared with interrupt delivery and the entry trace, which save, clear and read them
// (the phase itself is kept with the debug server, whose sampler reads it).
int32_t g_insn_log_frozen = 0;

// The instruction gate: the pcs [lo, hi] whose instructions the interpreter's
// instruction log may record; set by the debug tools.
uint32_t g_insn_gate_lo = 0;
uint32_t g_insn_gate_hi = 0xFFFFFFFFu;
