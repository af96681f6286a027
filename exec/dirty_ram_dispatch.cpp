#include "exec/dirty_ram_interp.h"
#include "exec/psx_dispatch.h"

// Until the interpreter exists only unchanged generated game code can run here:
// anything else is declined and left to the BIOS table and the unknown-address trap.
int dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t) { return psx_dispatch_game_compiled(ctx, address); }
