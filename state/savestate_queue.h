// The save-state request queue as the interrupt check and the self-check see it.
#pragma once
#include <cstdint>

struct CPUState;

// 1 while a save or a load is queued.
int savestate_pending();
// Carries out a queued save, then a queued load, at an interrupt check.
void savestate_poll(CPUState* cpu, uint32_t hint_pc);
