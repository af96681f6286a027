// Connects the execution side to the machine core: fills the core's execution
// port (core/exec_port.h) with the dispatcher, the BIOS-thread scheduler, the
// thread fibers, the load/store shadow and the interpreter's restore hook. The
// start-up's wiring calls it once; tests that run the real execution side call
// it in their set-up.
#pragma once

void psx_exec_connect();
