#include "exec/psx_dispatch.h"

// Neutral until the dispatcher lands: no game text, nothing runs natively.
int32_t g_psx_dispatch_depth = 0;
int psx_game_address_in_text(uint32_t) { return 0; }
int psx_game_text_native_ok(uint32_t) { return 0; }
