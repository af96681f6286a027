// The three root counters at 0x1F801100-0x1F80112F. They move only when the
// device scheduler steps them; a register access sees the value of the last step.
#pragma once
#include <cstdint>

enum : uint32_t { TIMERS_COUNT = 3, TIMERS_SNAPSHOT_BYTES = 48 };

void timers_init();
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);

// Scheduler side: cycles to the next IRQ of the counters whose line (bit 4 + i)
// is in mask (0xFFFFFFFF = none pending), and the step by n cycles.
uint32_t timers_cycles_to_irq(uint32_t mask);
void timers_advance(uint32_t n);

// Whole state, counter 0 first. The setter checks every value before taking
// any of them and returns 0 (state kept) when one could not have been produced
// by the counters themselves.
void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t latch[3],
                         uint32_t frac[3]);
int timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                        const uint32_t latch[3], const uint32_t frac[3]);

// The 48-byte root-counter section: counts, modes, targets, latches, remainders,
// little-endian. Write with a null buffer writes nothing; read refuses any other
// size or a bad value and then changes nothing.
uint32_t timers_snapshot_bytes();
void timers_snapshot_write(uint8_t* buffer);
int timers_snapshot_read(const uint8_t* buffer, uint32_t size);

// IRQ events per counter (diagnostics).
extern uint64_t g_timer_irq_fired[TIMERS_COUNT];

void timers_get_debug(uint32_t i, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* irqs);
