// Neutral stand-in for the mod runtime until it is built: no mod plan is ever
// committed, so disc sectors pass unchanged.
#include "mods/mod_runtime_hooks.h"

int mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, int) { return 0; }
void mod_runtime_on_vblank() {}
