// psx_cps_exit_trace.json: where the guest stood when the run loop returned,
// the last function entries and the words around its stack pointer.
#pragma once
#include <string>

struct CPUState;

// The trace's text.
std::string exit_trace_json(const CPUState& ctx);
// Writes it to the working directory; a failure is silent and the end goes on.
void write_exit_trace(const CPUState& ctx);
