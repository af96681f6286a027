#pragma once
#include <cstdint>

uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);

// Scheduler interface: cycles to the next counter IRQ among the lines in mask
// (0xFFFFFFFF none), and the step by n cycles.
uint32_t timers_cycles_to_irq(uint32_t mask);
void timers_advance(uint32_t n);
