#include "exec/psx_dispatch.h"

// No game table is registered yet.
int psx_game_address_in_text(uint32_t) { return 0; }
int psx_game_is_function_entry(uint32_t) { return 0; }
