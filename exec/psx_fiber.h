// BIOS threads on host fibers: the change-thread switch of the fiber mode.
#pragma once
#include <cstdint>

struct CPUState;

typedef void* PsxFiber;

// The calling thread's current fiber (null while fibers are not in use).
PsxFiber psx_fiber_current();
// Switches to fiber; returns when another fiber switches back.
void psx_fiber_switch(PsxFiber fiber);

// Continues the change-thread system call in the fiber mode; 0 or 1 as psx_syscall.
int psx_fiber_change_thread(CPUState* ctx, uint32_t target);
