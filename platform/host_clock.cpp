/*
 * Reads the system's clocks and sleeps on them, going back to sleep after a signal.
 */
#include "platform/host_clock.h"

#include <cerrno>
#include <ctime>

uint64_t platform_monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void platform_sleep_until_ns(uint64_t deadline_ns) {
    timespec until{static_cast<time_t>(deadline_ns / 1000000000ull), static_cast<long>(deadline_ns % 1000000000ull)};
    // The error is the return value, not errno; an absolute deadline can be retried unchanged.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int64_t platform_wall_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

void platform_sleep_ms(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // The time left is written back into ts, so a retry sleeps only the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
