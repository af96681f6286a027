#include "exec/psx_fiber.h"

#include "exec/psx_scheduler.h"

// Host fibers are not built yet: no switch is made in the fiber mode.
int psx_fiber_change_thread(CPUState* ctx, uint32_t) { return psx_sched_fallback_return(ctx); }

PsxFiber psx_fiber_current() { return nullptr; }
void psx_fiber_switch(PsxFiber) {}
