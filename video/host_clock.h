// The host's monotonic clock, its high-resolution counter and precise sleeps.
#pragma once
#include <cstdint>

// High-resolution counter and its frequency in ticks per second (0 when unavailable).
uint64_t psx_host_counter();
uint64_t psx_host_counter_freq();

uint64_t psx_host_mono_ms();
// Sleeps; 0 returns at once, milliseconds are capped at 1,000,000.
void psx_host_sleep_ms(uint32_t ms);
void psx_host_sleep_micros(uint64_t us);

// Longest single sleep in milliseconds.
constexpr uint32_t k_host_sleep_max_ms = 1000000;
