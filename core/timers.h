#pragma once
#include <cstdint>

uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
