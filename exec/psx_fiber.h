// BIOS threads on host fibers. In the fiber mode every guest BIOS thread runs
// on a host fiber of its own, so its chain of nested host frames survives while
// other threads run, and the change-thread system call switches fibers instead
// of escaping to the run loop. All fibers belong to the main thread; they share
// the one CPUState, whose registers travel through the guest TCBs.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

typedef void* PsxFiber;
typedef void (*PsxFiberStart)(void* parameter);

// Fiber wrappers. convert: the calling thread becomes a fiber (the current one
// when it already is one); null on failure. current: null while the thread is
// not a fiber. create: null on failure. switch: returns when another fiber
// switches back. destroy: nothing for null or the running fiber.
PsxFiber psx_fiber_convert_thread();
PsxFiber psx_fiber_current();
PsxFiber psx_fiber_create(size_t stack_bytes, PsxFiberStart start, void* parameter);
void psx_fiber_switch(PsxFiber fiber);
void psx_fiber_destroy(PsxFiber fiber);

enum : uint32_t { PSX_FIBER_SLOTS = 32 };

// One host thread serving one guest thread. Looked up by tcb among the slots in
// use, in slot order; slots are released only by psx_fiber_slots_reset.
struct HostThreadSlot {
    uint32_t tcb;
    PsxFiber fiber;
    PsxFiber return_fiber;  // where the thread goes when its top-level code returns
    uint32_t return_tcb;    // the thread that switched to this one
    CPUState* cpu;
    int in_use;
    int owns_fiber;  // 0: the converted main thread
    int finished;    // dispatch returned, or the thread was closed when it switched away
};

// The change-thread system call in the fiber mode (a1 = target). 0: the call
// completes and the thread goes on after its SYSCALL (pc word 0); 1: control
// moved, the dispatcher goes on at the pc word.
int psx_fiber_change_thread(CPUState* ctx, uint32_t target);
// Start routine of every thread fiber; the parameter is its HostThreadSlot.
// Does not return.
void psx_thread_fiber_entry(void* slot);

// Stack size of new thread fibers in KiB: PSX_FIBER_STACK_KB read once
// (unset or empty 1024, otherwise at least 256).
int psx_fiber_stack_kb();

// Diagnostics: the slot table and the converted main thread's fiber.
const HostThreadSlot* psx_fiber_slot(uint32_t index);
PsxFiber psx_fiber_main();
// Forgets every guest thread's host fiber (freeing those it made, but not the
// running one) for a fresh start of the guest; the converted main thread stays.
void psx_fiber_slots_reset();
