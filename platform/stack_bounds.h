// Bounds of the host stack the caller runs on: the current thread's stack, or
// the stack a fiber switch registered for the running fiber.
#pragma once
#include <cstdint>

// [*lo, *hi): the running stack; the stack grows down from *hi. Returns 1, or 0
// (both set to 0) when the bounds cannot be had.
int platform_stack_bounds(uintptr_t* lo, uintptr_t* hi);

// A fiber switch tells which stack runs from now on on this thread; (0, 0)
// means the thread's own stack again.
void platform_stack_bounds_set_current(uintptr_t lo, uintptr_t hi);

// Bytes of the running stack in use below its top at the caller's frame; 0 when
// the bounds are unknown or the frame lies outside them.
uintptr_t platform_stack_in_use();
