// BIOS high-level hooks: boot skip and the kernel-call tier.
#pragma once
#include <cstdint>

struct CPUState;

// Installed hook: answers nonzero when it has done the work of the call at a
// physical address; the dispatcher then returns to ra. Null: no hook.
typedef int (*PsxBiosHleHook)(CPUState* ctx, uint32_t phys);
extern PsxBiosHleHook g_psx_bios_hle_hook;

// Installs or removes the high-level hook (0, 0 removes it).
void psx_bios_hle_configure(int calls_on, int boot_skip_on);
