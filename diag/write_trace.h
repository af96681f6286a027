// The write-trace stores of the debug server: the main ring filtered by up to
// 64 address ranges, the boot store (the first writes, never overwritten), the
// all-writes ring and the transition ring. They exist once the server started;
// the memory bus reaches the recorder only while g_psx_trace_writes is set.
#pragma once
#include <cstddef>
#include <cstdint>


// Allocates the stores on the first call, empties them and arms the default
// ranges; false when the memory cannot be had (the recorder stays off).
bool write_trace_start();
// One guest store to physical RAM or scratchpad: the value before and after
// (masked to the width) and the width in bytes.
void write_trace_record(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width);

