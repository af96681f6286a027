// Where the dispatcher can run guest code. The dispatcher asks this before
// any of its back-ends: an address it refuses goes straight to the
// unknown-address trap. A save state is held to the same rule for the point
// it resumes at, so a state is taken only where the run can go on.
#pragma once
#include <cstdint>

#include "core/interrupts.h"

// 1 when the dispatcher runs code at address, 0 when it does not: it traps,
// or the address is one of the pc word's two values that are not code (0, a
// return, and the exception sentinel, which the modified-RAM dispatch takes).
// Code runs
// - at a word-aligned address (a misaligned one is the misaligned-target trap);
// - in KUSEG's first 512 MiB, KSEG0 or KSEG1 (KUSEG above, and KSEG2, map no
//   memory to fetch from);
// - in RAM, its 2 MiB or one of the three mirrors up to 8 MiB (a mirror runs
//   as the RAM it mirrors, psx_dispatch_home; the mirrors of 0 stand for the
//   return and run nothing);
// - or in the BIOS ROM where the BIOS table has a row or the ROM holds a jump
//   stub (nothing interprets the ROM).
// The scratchpad, I/O ports, expansion regions and unmapped holes hold no
// code the dispatcher runs. Within RAM the back-end that takes an address
// depends on what the RAM holds when it is dispatched (its dirty pages, the
// kernel copy), which an address alone cannot tell: one case of it still
// traps, a word of the kernel area (below 64 KiB) on a page never written
// that no BIOS function and no stub covers (a gap of the recompiler's seeds).
int psx_dispatch_can_run(uint32_t address);

// Why address cannot be run ("in the scratchpad, where no code runs"), or
// null when it can.
const char* psx_dispatch_why_not(uint32_t address);

// The rule without its last question, which ROM words hold code: 1 for every
// ROM address it would take. The dispatcher asks this first, so that a ROM
// address costs no second table search; the BIOS table and the stub follower
// (which asks psx_dispatch_can_run) then answer the rest, and an address the
// rule refuses still ends in the trap.
int psx_dispatch_region_can_run(uint32_t address);

// The address a RAM mirror stands for: the same offset in the first 2 MiB, in
// the same segment (KUSEG's first 512 MiB, KSEG0, KSEG1). Any other address is
// its own. Inline: the dispatcher asks it for every guest call.
inline uint32_t psx_dispatch_home(uint32_t address) {
    const uint32_t seg = address >> 29;
    const bool mapped = seg == 0 || seg == 4 || seg == 5;
    if (!mapped || (address & 0x1FFFFFFFu) >= 0x800000u) return address;
    return address & ~0x600000u;
}

// The rule's answer for the common case, asked before the whole rule: an
// aligned RAM address of a mapped segment whose home is neither the return
// (0) nor the sentinel runs. 0 means "ask psx_dispatch_region_can_run".
inline int psx_dispatch_ram_runs(uint32_t address, uint32_t home) {
    const uint32_t seg = address >> 29;
    return (address & 3u) == 0 && (seg == 0 || seg == 4 || seg == 5) && (address & 0x1FFFFFFFu) < 0x800000u &&
           home != 0 && home != PSX_EXC_SENTINEL;
}
