/*
 * Emulates three 16-bit up-counters that raise interrupts on reaching a target or wrapping past
 * 0xFFFF. Time comes in as guest cycles: steps short of any event pile up in g_timers_lazy, while
 * a step that may reach one goes through timers_advance_through_event, which applies the pile,
 * then the step, and measures the room to the next event. Each counter's divider turns cycles into
 * ticks and s_timer_frac keeps the remainder. Code that changes a counter must first apply the
 * collected cycles or drop them, since they belong to the state before the change.
 */
#include "core/timers.h"

#include <cstring>

#include "core/diag_hooks.h"
#include "core/interrupts.h"
#include "core/pst_cursor.h"

namespace {

enum : uint32_t {
    MODE_RESET_ON_TARGET = 1u << 3,
    MODE_IRQ_ON_TARGET = 1u << 4,
    MODE_IRQ_ON_WRAP = 1u << 5,
    MODE_REPEAT = 1u << 6,
    MODE_TOGGLE = 1u << 7,
    MODE_IRQ_FLAG = 1u << 10,  // 1 = no request
    MODE_REACHED_TARGET = 1u << 11,
    MODE_REACHED_WRAP = 1u << 12,
    MODE_STORED_BITS = 0x1FFFu,
    TIMERS_BASE = 0x1F801100u,
    TIMERS_END = 0x1F801130u,
};

struct RootCounter {
    uint16_t count;
    uint32_t mode;
    uint16_t target;
    // 0 or 1; used in toggle mode, where it flips at each interrupt event and only the flip to 1
    // raises the line.
    uint32_t latch;
};

}  // namespace

static RootCounter s_timers[TIMERS_COUNT];
// Cycles already counted towards the next tick. This stays below the counter's divider, which the
// distance calculations rely on.
static uint32_t s_timer_frac[TIMERS_COUNT];
// The scheduler steps the counters many times between two of their events.
// Steps that reach no target and no wrap only add up, so they collect in
// g_timers_lazy (timers.h) and are applied, in one go and with the same result,
// before anything looks at the counters or a step reaches an event.
TimersLazySteps g_timers_lazy;
uint64_t g_timer_irq_fired[TIMERS_COUNT];
static const uint32_t k_timer_irq[TIMERS_COUNT] = {PSX_IRQ_TIMER0, PSX_IRQ_TIMER1, PSX_IRQ_TIMER2};

// Guest cycles per counter tick for the clock source the mode selects.
static uint32_t timer_divider(uint32_t i, uint32_t mode) {
    switch (i) {
    case 0: return (mode & (1u << 8)) ? 5u : 1u;
    case 1: return (mode & (1u << 8)) ? 2146u : 1u;
    default: return (mode & (1u << 9)) ? 8u : 1u;
    }
}

static uint32_t ticks_to_target(const RootCounter& c) {
    // The mask carries the distance across the wrap: count 0xFFF0 with target 0x0010 is 0x20 ticks
    // away.
    uint32_t t = (static_cast<uint32_t>(c.target) - c.count) & 0xFFFFu;
    return t ? t : 0x10000u;  // standing on the target: a full turn
}

// Discards collected cycles without applying them, so it fits only where the counters are replaced
// as a whole. A quiet_room of 0 sends the next step down the full path, which measures it anew.
static void forget_lazy_state() { g_timers_lazy = TimersLazySteps{}; }

void timers_init() {
    std::memset(s_timers, 0, sizeof s_timers);
    std::memset(s_timer_frac, 0, sizeof s_timer_frac);
    forget_lazy_state();
}

static void advance_now(uint32_t n);

// Applies the collected cycles; none of them reaches an event.
static void apply_lazy_cycles() {
    uint32_t n = g_timers_lazy.cycles;
    if (n == 0) return;
    // quiet_room and irq_answer stay valid here, because timers_advance already lowered them as it
    // collected these cycles.
    g_timers_lazy.cycles = 0;
    advance_now(n);
}

uint32_t timers_read(uint32_t address) {
    if (address < TIMERS_BASE || address >= TIMERS_END) return 0;
    apply_lazy_cycles();
    // Each counter has 16 bytes of registers: 0x1F801114 is counter 1, offset 4, its mode.
    RootCounter& c = s_timers[(address - TIMERS_BASE) >> 4];
    switch (address & 0xFu) {
    case 0x0: return c.count;
    case 0x4: {
        uint32_t mode = c.mode;
        // Reading the mode acknowledges the two reached flags: the caller gets them as they were,
        // and the next read finds them clear unless another event came.
        c.mode &= ~(MODE_REACHED_TARGET | MODE_REACHED_WRAP);
        return mode;
    }
    case 0x8: return c.target;
    default: return 0;
    }
}

void timers_write(uint32_t address, uint32_t value) {
    if (address < TIMERS_BASE || address >= TIMERS_END) return;
    // The waiting cycles ran under the old count, target and divider, so they are applied before
    // any of these change.
    apply_lazy_cycles();
    // A write can move the next event closer, so both cached distances become unknown.
    g_timers_lazy.quiet_room = 0;
    g_timers_lazy.irq_answer = 0;
    uint32_t i = (address - TIMERS_BASE) >> 4;
    RootCounter& c = s_timers[i];
    switch (address & 0xFu) {
    case 0x0: c.count = static_cast<uint16_t>(value); break;
    case 0x4:
        // Only bits 0 to 9 come from the guest; the reached flags are cleared and the request flag
        // starts inactive.
        c.mode = (value & 0x3FFu) | MODE_IRQ_FLAG;
        c.count = 0;
        // The new mode may select a smaller divider, and an old remainder could then exceed it.
        s_timer_frac[i] = 0;
        c.latch = 0;
        g_psx_diag.event_ring_record_aux(EVENT_RING_ENQ, 24 + i, c.target);
        break;
    case 0x8: c.target = static_cast<uint16_t>(value); break;
    default: break;
    }
}

static void fire_irq(uint32_t i) {
    RootCounter& c = s_timers[i];
    ++g_timer_irq_fired[i];
    if (c.mode & MODE_TOGGLE) {
        // Only every second event raises the line: the first sets the latch and raises, the next
        // just returns the flag to 1.
        c.latch ^= 1u;
        if (c.latch) {
            c.mode &= ~MODE_IRQ_FLAG;
            psx_irq_raise(k_timer_irq[i], i);
        } else {
            c.mode |= MODE_IRQ_FLAG;
        }
    } else {
        // A pulse: the flag reads 1 again by the time the guest can look.
        c.mode &= ~MODE_IRQ_FLAG;
        psx_irq_raise(k_timer_irq[i], i);
        c.mode |= MODE_IRQ_FLAG;
    }
    // Without repeat, the first event switches off both interrupt sources until the mode is
    // written again; the counter itself keeps running.
    if (!(c.mode & MODE_REPEAT)) c.mode &= ~(MODE_IRQ_ON_TARGET | MODE_IRQ_ON_WRAP);
    g_psx_diag.event_ring_record_aux(EVENT_RING_DEQ, 24 + i, c.count);
}

// Jumps from event to event (target, wrap) instead of ticking.
[[gnu::noinline]] static void advance_counter_events(uint32_t i, uint32_t ticks) {
    RootCounter& c = s_timers[i];
    while (ticks > 0) {
        // Both distances are at least 1, so each pass uses up ticks and the loop ends.
        uint32_t to_target = ticks_to_target(c);
        uint32_t to_wrap = 0x10000u - c.count;
        uint32_t s = ticks;
        if (to_target < s) s = to_target;
        if (to_wrap < s) s = to_wrap;
        // Reaching the wrap makes the sum 0x10000, which the cast turns into 0.
        c.count = static_cast<uint16_t>(c.count + s);
        ticks -= s;
        if (s == to_target) {
            c.mode |= MODE_REACHED_TARGET;
            if (c.mode & MODE_IRQ_ON_TARGET) fire_irq(i);
            // With target 100 and this bit set, 250 ticks from 0 are taken as 100, 100 and 50,
            // leaving the count at 50 after two target events.
            if (c.mode & MODE_RESET_ON_TARGET) c.count = 0;
        }
        // With a target of 0 both distances are equal and both blocks run in the same pass, target
        // first. If that interrupt disarmed a counter without repeat, the wrap raises nothing.
        if (s == to_wrap) {
            c.mode |= MODE_REACHED_WRAP;
            if (c.mode & MODE_IRQ_ON_WRAP) fire_irq(i);
        }
    }
}

static inline void advance_counter(uint32_t i, uint32_t ticks) {
    RootCounter& c = s_timers[i];
    // Most steps end before the target and the wrap.
    if (ticks < ticks_to_target(c) && ticks < 0x10000u - c.count) {
        c.count = static_cast<uint16_t>(c.count + ticks);
        return;
    }
    advance_counter_events(i, ticks);
}

static void advance_now(uint32_t n) {
    // Unrolled, each counter's clock source is one bit test.
#pragma GCC unroll 3
    for (uint32_t i = 0; i < TIMERS_COUNT; ++i) {
        uint32_t d = timer_divider(i, s_timers[i].mode);
        if (d == 1) {
            advance_counter(i, n);
            continue;
        }
        // Summed in 64 bits so that a large step cannot overflow. With divider 5, remainder 3 and
        // 9 new cycles, r is 12: two ticks, and 2 cycles are carried over.
        const uint64_t r = static_cast<uint64_t>(s_timer_frac[i]) + n;
        if (r < d) {
            s_timer_frac[i] = static_cast<uint32_t>(r);
            continue;
        }
        // The dividers are constants: spelt out, the divisions become multiplies.
        uint64_t q;
        switch (d) {
        case 5: q = r / 5; break;
        case 8: q = r / 8; break;
        case 2146: q = r / 2146; break;
        default: q = r / d; break;
        }
        s_timer_frac[i] = static_cast<uint32_t>(r - q * d);
        advance_counter(i, static_cast<uint32_t>(q));
    }
}

// Cycles before the first counter reaches its target or wraps, whatever its mode.
static uint32_t quiet_room() {
    uint64_t best = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < TIMERS_COUNT; ++i) {
        const RootCounter& c = s_timers[i];
        uint32_t ticks = ticks_to_target(c);
        const uint32_t to_wrap = 0x10000u - c.count;
        // Events count here even with interrupts off, because they still set the reached flags and
        // may reset the count, which plain addition would miss.
        if (to_wrap < ticks) ticks = to_wrap;
        // Three ticks at divider 8 with remainder 2 are 22 cycles away. The result is at least 1,
        // since the remainder is below the divider.
        const uint64_t cycles = static_cast<uint64_t>(ticks) * timer_divider(i, c.mode) - s_timer_frac[i];
        if (cycles < best) best = cycles;
    }
    return static_cast<uint32_t>(best);
}

void timers_advance_through_event(uint32_t n) {
    // The collected cycles go first, under the modes they were collected in; the events in n may
    // change those modes.
    apply_lazy_cycles();
    advance_now(n);
    // Measured after the step, from the new counts. timers_advance collects only while a step is
    // strictly smaller than this, so the step that lands on an event comes back here.
    g_timers_lazy.quiet_room = quiet_room();
    g_timers_lazy.irq_answer = 0;
}

static uint32_t cycles_to_irq_now(uint32_t mask) {
    uint32_t best = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < TIMERS_COUNT; ++i) {
        const RootCounter& c = s_timers[i];
        if (!(mask & (1u << (4 + i)))) continue;
        // Also skips a counter without repeat that has already fired, since fire_irq cleared both
        // bits.
        if (!(c.mode & (MODE_IRQ_ON_TARGET | MODE_IRQ_ON_WRAP))) continue;
        uint32_t to_wrap = 0x10000u - c.count;
        uint32_t ticks = to_wrap;
        if (c.mode & MODE_IRQ_ON_TARGET) {
            ticks = ticks_to_target(c);
            if ((c.mode & MODE_IRQ_ON_WRAP) && to_wrap < ticks) ticks = to_wrap;
        }
        uint64_t span = static_cast<uint64_t>(ticks) * timer_divider(i, c.mode);
        // Count 7, target 10, divider 8 and remainder 5 give 3 * 8 - 5 = 19 cycles.
        uint64_t cycles = s_timer_frac[i] >= span ? 0 : span - s_timer_frac[i];
        if (cycles < best) best = static_cast<uint32_t>(cycles);
    }
    return best;
}

// Counter i as if the collected cycles were applied, without applying them:
// the freeze reports read the counters from their own thread.
static void counter_view(uint32_t i, uint16_t* count, uint32_t* frac) {
    // Collected cycles stop short of every target and wrap, so plain addition gives the exact
    // count, and mode, target and latch need no adjustment. They are read once so that count and
    // remainder rest on the same value.
    const uint32_t lazy = g_timers_lazy.cycles;
    const uint32_t d = timer_divider(i, s_timers[i].mode);
    if (d == 1) {
        *count = static_cast<uint16_t>(s_timers[i].count + lazy);
        *frac = s_timer_frac[i];
        return;
    }
    const uint64_t r = static_cast<uint64_t>(s_timer_frac[i]) + lazy;
    *count = static_cast<uint16_t>(s_timers[i].count + r / d);
    *frac = static_cast<uint32_t>(r % d);
}

uint32_t timers_cycles_to_irq(uint32_t mask) {
    // The cache holds the answer for all lines only; any other mask is worked out afresh and
    // leaves it alone.
    if (mask != 0xFFFFFFFFu) {
        apply_lazy_cycles();
        return cycles_to_irq_now(mask);
    }
    if (g_timers_lazy.irq_answer == 0) {  // never 0 when known: an event is at least a cycle away
        apply_lazy_cycles();
        g_timers_lazy.irq_answer = cycles_to_irq_now(mask);
    }
    // An answer of 100 followed by 30 collected cycles reads 70 here without applying anything.
    // 0xFFFFFFFF, for no interrupt, is kept as it is.
    return g_timers_lazy.irq_answer;
}

void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t latch[3],
                         uint32_t frac[3]) {
    for (uint32_t i = 0; i < TIMERS_COUNT; ++i) {
        counter_view(i, &count[i], &frac[i]);
        mode[i] = s_timers[i].mode;
        target[i] = s_timers[i].target;
        latch[i] = s_timers[i].latch;
    }
}

// Values the counters themselves could have produced.
static bool timers_snapshot_values_ok(const uint32_t mode[3], const uint32_t latch[3], const uint32_t frac[3]) {
    for (uint32_t i = 0; i < TIMERS_COUNT; ++i) {
        if (mode[i] & ~MODE_STORED_BITS) return false;
        if (latch[i] > 1) return false;
        // A larger remainder would make the subtraction in quiet_room wrap: at divider 1, one tick
        // away, a remainder of 5 would give 1 - 5.
        if (frac[i] >= timer_divider(i, mode[i])) return false;
    }
    return true;
}

int timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                        const uint32_t latch[3], const uint32_t frac[3]) {
    if (!timers_snapshot_values_ok(mode, latch, frac)) return 0;
    // Cycles collected for the old counters must not be added to the restored ones. This comes
    // after the check, so a refused snapshot loses nothing.
    forget_lazy_state();
    for (uint32_t i = 0; i < TIMERS_COUNT; ++i) {
        s_timers[i].count = count[i];
        s_timers[i].mode = mode[i];
        s_timers[i].target = target[i];
        s_timers[i].latch = latch[i];
        s_timer_frac[i] = frac[i];
    }
    return 1;
}

namespace {

// The section's five groups, counter 0 first in each.
struct TimersSection {
    uint16_t count[TIMERS_COUNT];
    uint32_t mode[TIMERS_COUNT];
    uint16_t target[TIMERS_COUNT];
    uint32_t latch[TIMERS_COUNT];
    uint32_t frac[TIMERS_COUNT];
};

}  // namespace

// Reading and writing share this walk, so their field order cannot drift apart. Going array by
// array leaves out the struct's padding: 6 + 12 + 6 + 12 + 12 = 48 bytes.
static void timers_io_section(PstIo* io, TimersSection& t) {
    pst_io_int(io, t.count);
    pst_io_int(io, t.mode);
    pst_io_int(io, t.target);
    pst_io_int(io, t.latch);
    pst_io_int(io, t.frac);
}

uint32_t timers_snapshot_bytes() { return TIMERS_SNAPSHOT_BYTES; }

void timers_snapshot_write(uint8_t* buffer) {
    if (!buffer) return;
    TimersSection t;
    timers_get_snapshot(t.count, t.mode, t.target, t.latch, t.frac);
    PstIo io = pst_io_writer(buffer, TIMERS_SNAPSHOT_BYTES);
    timers_io_section(&io, t);
}

// On failure t may be partly filled, so callers use it only when this returns true.
static bool timers_decode_section(const uint8_t* buffer, uint32_t size, TimersSection& t) {
    if (!buffer || size != TIMERS_SNAPSHOT_BYTES) return false;
    PstIo io = pst_io_reader(buffer, size);
    timers_io_section(&io, t);
    return pst_io_done(&io, size) && timers_snapshot_values_ok(t.mode, t.latch, t.frac);
}

int timers_snapshot_check(const uint8_t* buffer, uint32_t size) {
    TimersSection t;
    return timers_decode_section(buffer, size, t);
}

int timers_snapshot_read(const uint8_t* buffer, uint32_t size) {
    TimersSection t;
    if (!timers_decode_section(buffer, size, t)) return 0;
    return timers_set_snapshot(t.count, t.mode, t.target, t.latch, t.frac);
}

// An index out of range leaves the outputs untouched, and each output pointer may be null. The
// count includes collected cycles, so asking does not disturb the stepping.
void timers_get_debug(uint32_t i, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* irqs) {
    if (i >= TIMERS_COUNT) return;
    uint16_t c;
    uint32_t frac;
    counter_view(i, &c, &frac);
    if (count) *count = c;
    if (target) *target = s_timers[i].target;
    if (mode) *mode = s_timers[i].mode;
    if (irqs) *irqs = g_timer_irq_fired[i];
}
