// The debug server's MMIO traces: a ring of I/O register reads filtered by up
// to eight address ranges and a ring of every I/O register write. They exist
// once the server started; the bus reaches the recorders only while
// g_psx_trace_mmio is set.
#pragma once
#include <cstddef>
#include <cstdint>


// Allocates the rings on the first call, empties them and arms the default
// read ranges (CD-ROM registers, I_STAT and I_MASK); false without memory.
bool mmio_trace_start();
void mmio_trace_read(uint32_t address, uint32_t value, uint32_t width);
void mmio_trace_write(uint32_t address, uint32_t value, uint32_t width);

