// BIOS high-level hooks: boot skip and the kernel-call tier.
#pragma once

// Installs or removes the high-level hook (0, 0 removes it).
void psx_bios_hle_configure(int calls_on, int boot_skip_on);
