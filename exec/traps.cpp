#include "exec/traps.h"

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != 0x80000048u; }
