// BIOS threads on host fibers: the fiber handles the exception frame is tied to.
#pragma once

typedef void* PsxFiber;

// The calling thread's current fiber (null while fibers are not in use).
PsxFiber psx_fiber_current();
// Switches to fiber; returns when another fiber switches back.
void psx_fiber_switch(PsxFiber fiber);
