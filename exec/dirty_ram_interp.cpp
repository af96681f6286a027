/*
 * Reads out the interpreter's active flag and current phase, changing neither.
 */
#include "exec/dirty_ram_interp.h"

#include <cstring>

int dirty_ram_interp_is_active() { return g_dirty_interp_active; }
int psx_exec_phase() { return g_exec_phase; }
