#include "exec/bios_hle.h"

// No high-level hook exists yet, so there is nothing to install or remove.
void psx_bios_hle_configure(int, int) {}
PsxBiosHleHook g_psx_bios_hle_hook = nullptr;
