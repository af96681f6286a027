// The I/O window of the memory bus (physical 0x1F801000-0x1F803FFF). Private to core/.
#pragma once
#include <cstdint>

void memory_io_reset();
// addr is the guest address, p the physical one, w the width in bytes.
uint32_t memory_io_load(uint32_t addr, uint32_t p, uint32_t w);
void memory_io_store(uint32_t addr, uint32_t p, uint32_t w, uint32_t value);
