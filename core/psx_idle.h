// Idle-loop skipping as the interrupt check drives it.
#pragma once
#include <cstdint>

struct CPUState;

// The idle-skip switch (read once).
int psx_idle_skip_enabled();
// One observation at check PC pc; may fast-forward the clock to the next interrupt.
void psx_idle_note_check(CPUState* ctx, uint32_t pc);
// Forget the candidate loop after a machine-state load.
void psx_idle_forget_after_restore();
