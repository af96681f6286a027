#include "exec/psx_dispatch.h"

// No game table is linked yet: nothing runs natively.
int32_t g_psx_dispatch_depth = 0;
int psx_game_address_in_text(uint32_t address) { return (address & 0x1FFFFFFFu) - 0x10000u < 0x85800u; }
int psx_game_text_native_ok(uint32_t) { return 0; }
int psx_game_text_native_ok_full(uint32_t) { return 0; }
int psx_dispatch_game_compiled(CPUState*, uint32_t) { return 0; }
