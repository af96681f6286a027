// Fiber wrappers over the platform's host fibers.
#include "exec/psx_fiber.h"

#include "platform/psx_fiber_host.h"

// Forwards each fiber call to the platform's host fiber layer, casting the opaque handle back to
// the host type where a fiber is switched to or destroyed.
PsxFiber psx_fiber_convert_thread() { return psx_fiber_host_adopt_thread(); }

PsxFiber psx_fiber_current() { return psx_fiber_host_current(); }

PsxFiber psx_fiber_create(size_t stack_bytes, PsxFiberStart start, void* parameter) {
    return psx_fiber_host_create(stack_bytes, start, parameter);
}

void psx_fiber_switch(PsxFiber fiber) { psx_fiber_host_switch(static_cast<PsxHostFiber*>(fiber)); }

void psx_fiber_destroy(PsxFiber fiber) { psx_fiber_host_delete(static_cast<PsxHostFiber*>(fiber)); }
