// BIOS threads on host fibers: the change-thread switch of the fiber mode.
#pragma once
#include <cstdint>

struct CPUState;

// Continues the change-thread system call in the fiber mode; 0 or 1 as psx_syscall.
int psx_fiber_change_thread(CPUState* ctx, uint32_t target);
