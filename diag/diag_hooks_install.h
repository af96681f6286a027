// Connects the diagnostics to the machine: fills the core's report slots
// (core/diag_hooks.h) with the debug server, the trace rings and the crash
// report, and makes the crash report's fatal stop psx_fatal_halt's handler.
// The start-up's wiring calls it.
#pragma once

void diag_hooks_install();
