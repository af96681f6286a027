// This build has no save-state slots yet: nothing can be queued, so the poll
// has nothing to carry out.
#include "state/savestate_queue.h"
#include "state/state_hooks.h"

int savestate_pending() { return 0; }
void savestate_poll(CPUState*, uint32_t) {}
