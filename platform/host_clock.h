// Host time: a monotonic clock for intervals, the wall clock for file names and
// stamps, and a plain sleep.
#pragma once
#include <cstdint>

uint64_t platform_monotonic_ns();
int64_t platform_wall_seconds();
void platform_sleep_ms(uint32_t ms);
