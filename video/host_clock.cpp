// Host clock on the platform's monotonic clock; sleeps on an absolute
// monotonic deadline so that interrupted sleeps resume without drifting.
#include "video/host_clock.h"

#include "platform/host_clock.h"

namespace {
constexpr uint64_t k_ns_per_s = 1000000000ull;

void sleep_ns(uint64_t ns) { platform_sleep_until_ns(platform_monotonic_ns() + ns); }
}  // namespace

uint64_t psx_host_counter() { return platform_monotonic_ns(); }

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
