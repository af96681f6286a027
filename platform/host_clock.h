// Host time: a monotonic clock for intervals, the wall clock for file names and
// stamps, and a plain sleep.
#pragma once
#include <cstdint>

uint64_t platform_monotonic_ns();
// Sleeps until the monotonic clock reaches deadline_ns; a signal does not cut it short.
void platform_sleep_until_ns(uint64_t deadline_ns);
int64_t platform_wall_seconds();
void platform_sleep_ms(uint32_t ms);
