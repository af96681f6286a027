#pragma once
#include <cstdint>

// The one way to stop on an impossible guest condition: the first reason is
// kept, the crash report is written and the process exits with status 1.
[[noreturn]] void psx_fatal_halt(const char* message);
// The reason remembered by the first psx_fatal_halt, or null.
const char* psx_fatal_reason();

// Writes psx_last_run_report.json in the working directory.
void psx_crash_trace_dump(const char* reason, const void* exception_pointers);

uint64_t crash_trace_dispatch_seq_get();
uint32_t crash_trace_dispatch_ring_get(uint32_t index);
