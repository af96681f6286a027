#include "core/timers.h"

// Root counters are not modelled yet: reads see 0, writes are accepted.
uint32_t timers_read(uint32_t) { return 0; }
void timers_write(uint32_t, uint32_t) {}
uint32_t timers_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
void timers_advance(uint32_t) {}
