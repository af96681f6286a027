#include "core/psx_idle.h"

// Idle-loop skipping is not built yet: off, nothing observed.
int psx_idle_skip_enabled() { return 0; }
void psx_idle_note_check(CPUState*, uint32_t) {}
void psx_idle_forget_after_restore() {}
