#include "exec/psx_fiber.h"

// Neutral until fibers land: everything runs on the one main stack.
PsxFiber psx_fiber_current() { return nullptr; }
void psx_fiber_switch(PsxFiber) {}
