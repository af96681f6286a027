// PSX_RUN_REPORT=FILE, a diagnostic for tests and bug reports: once the
// start-up is done, FILE receives the settings as the modules hold them
// (presenter, widescreen, drive, timing, pads, memory cards) under "startup";
// when the process ends it is rewritten with an "end" member added (frames,
// cycles, CRC-32 of VRAM and RAM, the fatal reason). Without the variable
// nothing is written.
#pragma once
#include <string>

// The "startup" object of the report.
std::string run_report_startup_json();
// Writes the start-up part and arranges the end part; nothing without the variable.
void run_report_begin();
