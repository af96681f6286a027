// Frame pacer: sleep most of the wait, spin the last 1-2 ms.
#include "video/frame_pacer.h"

#include "video/host_clock.h"

uint64_t s_frame_pacer = 0;

uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t cap_ticks) {
    if (now >= deadline || frequency == 0) return 0;
    const uint64_t left = deadline - now;
    // The cap, one period in frame_pacer_wait_on, bounds a single sleep when the deadline lies far
    // ahead.
    const uint64_t ticks = cap_ticks < left ? cap_ticks : left;
    const uint64_t d = ticks * 1000u / frequency;
    return d > 1 ? uint32_t(d - 1) : 0;
}

void frame_pacer_wait_on(uint64_t& pacer, double period_ms, const FramePacerClock& clock) {
    const uint64_t f = clock.freq;
    const double ticks = period_ms > 0 ? period_ms / 1000.0 * double(f) : 0.0;
    // A huge period is cut so that twelve of them still fit in 64 bits.
    const uint64_t p = ticks >= 1.8e19 ? UINT64_MAX / (k_pacer_max_behind_periods + 2) : uint64_t(ticks);
    uint64_t now = clock.now();
    const uint64_t d = pacer;
    // Anchors the grid at now on the first call or after a stall of twelve periods or more.
    if (d == 0 || now >= d + k_pacer_max_behind_periods * p) {
        pacer = now + p;
        return;
    }
    // Less late than that: no wait, and the deadline moves one period from its old place, so
    // following calls return at once until the grid is caught up.
    if (now >= d) {
        pacer = d + p;
        return;
    }
    while (now < d) {
        // The sleep length is worked out again after each wake-up; at 0 the loop spins on the
        // clock.
        const uint32_t r = frame_pacing_sleep_ms(now, d, f, p);
        if (r >= 1) clock.sleep_ms(r);
        now = clock.now();
    }
    pacer = d + p;
}

void frame_pacer_wait(uint64_t& pacer, double period_ms) {
    static const FramePacerClock k_host{psx_host_counter, psx_host_counter_freq(), psx_host_sleep_ms};
    frame_pacer_wait_on(pacer, period_ms, k_host);
}
