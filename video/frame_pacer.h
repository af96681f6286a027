// Wall-clock frame pacer: each call waits for the frame's deadline on a fixed
// grid, then moves the deadline on by one period.
#pragma once
#include <cstdint>

// The counter and sleep the pacer runs on (the host clock by default).
struct FramePacerClock {
    uint64_t (*now)();
    uint64_t freq;
    void (*sleep_ms)(uint32_t ms);
};

extern uint64_t s_frame_pacer;  // deadline of the next frame, 0 = not anchored

// A stall longer than this many periods re-anchors instead of catching up.
constexpr uint64_t k_pacer_max_behind_periods = 12;

void frame_pacer_wait(uint64_t& pacer, double period_ms);
void frame_pacer_wait_on(uint64_t& pacer, double period_ms, const FramePacerClock& clock);

// Milliseconds to sleep before `deadline`, leaving the last 1 ms to a spin.
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t cap_ticks);
