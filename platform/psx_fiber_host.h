// Stackful coroutines ("fibers") of the host: one thread may run many call
// chains, each on a stack of its own, and hand control between them explicitly.
// Only the thread that adopted itself uses its fibers; one fiber runs at a time.
#pragma once
#include <cstddef>
#include <cstdint>

struct PsxHostFiber;
typedef void (*PsxHostFiberStart)(void* parameter);

// Makes the calling thread's own stack the first fiber of the thread. When the
// thread was adopted already, answers the fiber that runs now.
PsxHostFiber* psx_fiber_host_adopt_thread();
// A new fiber with a stack of stack_bytes (rounded up to whole pages, plus a
// guard page) that will run start(parameter) when first switched to. The start
// routine must not return (the process aborts if it does). Null on failure or
// before the thread was adopted.
PsxHostFiber* psx_fiber_host_create(size_t stack_bytes, PsxHostFiberStart start, void* parameter);
// Suspends the running fiber and runs fiber; returns when some fiber switches
// back. Switching to the running fiber or to null does nothing.
void psx_fiber_host_switch(PsxHostFiber* fiber);
// The running fiber, or null while the thread is not adopted.
PsxHostFiber* psx_fiber_host_current();
// Frees a fiber that is not running; null, the running fiber and the adopted
// thread's own fiber are left alone (0 is returned), else 1.
int psx_fiber_host_delete(PsxHostFiber* fiber);
// [*lo, *hi) of the fiber's stack (null = the running one); the stack grows down
// from *hi. Returns 0 (both 0) when the bounds cannot be had.
int psx_fiber_host_stack_bounds(PsxHostFiber* fiber, uintptr_t* lo, uintptr_t* hi);
// Bytes of the running stack in use above the caller's frame; 0 when unknown.
uintptr_t psx_fiber_host_stack_in_use();
