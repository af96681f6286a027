// Runtime performance diagnostics of the host frame (PSX_RUNTIME_PERF_DIAG):
// the periodic cadence line and the one-off [BENCH] window, with the time the
// guest, the pacer and the per-frame overlay work took.
#pragma once
#include <cstdint>
#include <string>

struct RuntimePerfSnapshot {
    uint64_t now;
    uint64_t frame;
    uint64_t guest_ticks, pacer_ticks, autocapture_ticks, provider_ticks;
    uint64_t dirty_insns, dirty_dispatches;
    // The overlay loader's dispatch and load counters, its hottest native
    // function since the previous snapshot, and its shadow comparison.
    uint64_t overlay_native, overlay_interp;
    uint32_t overlay_loads;
    uint64_t overlay_invalidations, overlay_unregistered, overlay_stale, overlay_revalidations;
    uint32_t hot_native, hot_native_count;
    uint64_t shadow_calls, shadow_divergences;
    uint32_t first_divergence;
    uint32_t capture_triggers;
    int capture_overlays;
    uint64_t capture_last_dispatch_delta;
};

// First use reads the switches; while on, closes the guest-work period.
void runtime_perf_frame_begin();
// Once per host frame: the bench window and, at most once per interval, the cadence line.
void runtime_perf_diag_tick();
// Last step of the host frame: the guest's work period starts.
void runtime_perf_frame_end();
int runtime_perf_enabled();
// Adds the ticks spent between `start` and now to one of the timed parts.
enum RuntimePerfPart { PERF_PACER, PERF_AUTOCAPTURE, PERF_PROVIDER };
void runtime_perf_add(RuntimePerfPart part, uint64_t start);
void runtime_perf_snapshot(RuntimePerfSnapshot* out, uint64_t now);

// The readers of the two variables, side-effect free (the start-up checks
// both with these readers): the interval in ms (a count, clamped into
// [RUNTIME_PERF_INTERVAL_MIN_MS, RUNTIME_PERF_INTERVAL_MAX_MS]; 0 for a value
// that is not a whole number), the bench window "start:end", two frame
// numbers in the one list grammar (0 with *why when it is not one).
inline constexpr int64_t RUNTIME_PERF_INTERVAL_MIN_MS = 250;
inline constexpr int64_t RUNTIME_PERF_INTERVAL_MAX_MS = 600000;
uint32_t runtime_perf_parse_interval(const char* value);
int runtime_perf_parse_window(const char* value, uint64_t* start, uint64_t* end, std::string* why = nullptr);
