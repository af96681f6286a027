// BIOS high-level hooks: boot skip (the BIOS shell call returns at once) and the
// kernel-call tier (the kernel's event functions done by host code on the
// kernel's own event-control blocks). The dispatcher consults the hook first
// for every address while it is installed; the hook also records every A, B and
// C call in a ring for diagnostics.
#pragma once
#include <cstdint>

#include "exec/bios_hle_plan.h"

struct CPUState;

typedef int (*PsxBiosHleHook)(CPUState* ctx, uint32_t phys);
// bios_hle_dispatch while installed, else null.
extern PsxBiosHleHook g_psx_bios_hle_hook;

// Installs or removes the hook; each shortcut is on only when asked for and the
// active image names the address it needs. (0, 0) removes it.
void psx_bios_hle_configure(int calls_on, int boot_skip_on);
// 1 when the call at physical address phys was performed here (the dispatcher
// continues at ra), 0 when the address runs normally.
int bios_hle_dispatch(CPUState* ctx, uint32_t phys);

int psx_bios_hle_enabled();
int psx_bios_hle_boot_skip_enabled();
// Boot skip on and the game not started yet.
int psx_bios_hle_boot_turbo_active();
const char* psx_bios_hle_backend_name();

enum : uint8_t { BIOS_HLE_ROUTE_BIOS = 0, BIOS_HLE_ROUTE_HANDLED = 1, BIOS_HLE_ROUTE_SHELL_SKIPPED = 2 };
enum : uint32_t { BIOS_HLE_RING_SIZE = 16384 };

struct BiosHleRecord {
    uint64_t seq;
    uint64_t cycle;
    uint64_t cycle_last;
    uint32_t vec;     // 0xA0, 0xB0, 0xC0 or the shell entry
    uint32_t fn;      // t1; 0 for the shell
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t v0;      // result of a handled call, else 0
    uint32_t repeat;
    uint32_t tcb;
    uint8_t route;
    uint8_t exc;
};

// Totals that outlive the ring: shell calls skipped, kernel calls performed here.
extern uint64_t g_bios_hle_shell_skips;
extern uint64_t g_bios_hle_calls_handled;
uint64_t psx_hle_ring_seq();
// The record with that sequence number, or null when not (or no longer) held.
const BiosHleRecord* psx_hle_ring_entry(uint64_t seq);
