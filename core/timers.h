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

// Steps that reach no counter event only collect; they are applied before the
// counters are read, written or asked with a mask of their own (the snapshot
// and debug readers see them without applying anything). The common step is
// decided here, inline in the scheduler's loop.
struct TimersLazySteps {
    uint32_t cycles;      // collected, not applied
    uint32_t quiet_room;  // cycles that may still collect before a counter's target or wrap; 0 unknown
    uint32_t irq_answer;  // the answer for every line while known, lowered with each collected step; 0 unknown
};
extern TimersLazySteps g_timers_lazy;
void timers_advance_through_event(uint32_t n);
inline void timers_advance(uint32_t n) {
    TimersLazySteps& l = g_timers_lazy;
    if (n < l.quiet_room) {
        l.cycles += n;
        l.quiet_room -= n;
        if (l.irq_answer - 1u < 0xFFFFFFFEu) l.irq_answer -= n;  // known and not "none"
        return;
    }
    if (n) timers_advance_through_event(n);
}

// Whole state, counter 0 first. The setter checks every value before taking
// any of them and returns 0 (state kept) when one could not have been produced
// by the counters themselves.
void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t latch[3],
                         uint32_t frac[3]);
int timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                        const uint32_t latch[3], const uint32_t frac[3]);

// The 48-byte root-counter section: counts, modes, targets, latches, remainders,
// little-endian. Write with a null buffer writes nothing; read refuses any other
// size or a bad value and then changes nothing; check says whether read would
// take the bytes, and changes nothing either way.
uint32_t timers_snapshot_bytes();
void timers_snapshot_write(uint8_t* buffer);
int timers_snapshot_check(const uint8_t* buffer, uint32_t size);
int timers_snapshot_read(const uint8_t* buffer, uint32_t size);

// IRQ events per counter (diagnostics).
extern uint64_t g_timer_irq_fired[TIMERS_COUNT];

void timers_get_debug(uint32_t i, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* irqs);
