// Host clock on CLOCK_MONOTONIC; sleeps on an absolute monotonic deadline so
// that interrupted sleeps resume without drifting.
#include "video/host_clock.h"

#include <cerrno>
#include <ctime>

namespace {
constexpr uint64_t k_ns_per_s = 1000000000ull;

timespec mono_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

void sleep_ns(uint64_t ns) {
    timespec until = mono_now();
    const uint64_t total = uint64_t(until.tv_nsec) + ns;
    until.tv_sec += time_t(total / k_ns_per_s);
    until.tv_nsec = long(total % k_ns_per_s);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
}  // namespace

uint64_t psx_host_counter() {
    const timespec ts = mono_now();
    return uint64_t(ts.tv_sec) * k_ns_per_s + uint64_t(ts.tv_nsec);
}

uint64_t psx_host_counter_freq() { return k_ns_per_s; }

uint64_t psx_host_mono_ms() { return psx_host_counter() / 1000000ull; }

void psx_host_sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    if (ms > k_host_sleep_max_ms) ms = k_host_sleep_max_ms;
    sleep_ns(uint64_t(ms) * 1000000ull);
}

void psx_host_sleep_micros(uint64_t us) {
    if (us == 0) return;
    if (us > uint64_t(k_host_sleep_max_ms) * 1000u) us = uint64_t(k_host_sleep_max_ms) * 1000u;
    sleep_ns(us * 1000ull);
}
