// Interpolation schedule: evenly spaced present slots across one source interval.
#include <cmath>

#include "video/smooth_60.h"

namespace {
// Both rates must lie within 1 Hz and this limit, and the source rate may not exceed the present
// rate.
constexpr double k_max_rate_hz = 1000.0;
// Further behind than this many source periods, the schedule starts afresh at now.
constexpr double k_max_behind_intervals = 4.0;

// Zero, negative and NaN times all give 0, since the comparison fails for each of them.
uint64_t round_ticks(double t) { return t > 0 ? uint64_t(std::llround(t)) : 0; }
}  // namespace

void frame_interpolation_schedule_reset(FrameInterpSchedule* s) {
    if (s) *s = FrameInterpSchedule{};
}

int frame_interpolation_schedule_begin(FrameInterpSchedule* s, uint64_t now, uint64_t frequency, double source_hz,
                                       double present_hz) {
    if (!s) return 0;
    const bool rates_ok = std::isfinite(source_hz) && std::isfinite(present_hz) && source_hz >= 1.0 &&
                          source_hz <= present_hz && source_hz <= k_max_rate_hz && present_hz <= k_max_rate_hz;
    if (frequency == 0 || !rates_ok) {
        *s = FrameInterpSchedule{};
        return 0;
    }
    const double period = double(frequency) / source_hz;
    const double step = double(frequency) / present_hz;
    // An interval or step shorter than one counter tick cannot be told apart in whole ticks.
    if (period < 1.0 || step < 1.0) {
        *s = FrameInterpSchedule{};
        return 0;
    }
    const double t = double(now);
    const double n = s->next_source;
    double start;
    // Three cases start over at now: no earlier interval, a clock more than one period before the
    // expected start, and one more than four periods past it. Otherwise the interval continues
    // exactly where the last one ended, so call jitter does not add up.
    if (n <= 0 || n > t + period || t > n + k_max_behind_intervals * period) {
        start = t;
        s->next_present = t + step;
    } else {
        start = n;
    }
    s->interval_start = start;
    s->interval_end = s->next_source = start + period;
    s->present_step = step;
    // Skips the slots already missed in whole steps, which keeps the phase: with step 10, next
    // slot 100 and now 125, the slot becomes 120.
    if (t >= s->next_present + step) s->next_present += std::floor((t - s->next_present) / step) * step;
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpSchedule* s, uint64_t now, uint64_t* out_present_at,
                                      float* out_alpha) {
    // The half tick of slack keeps a final slot that rounding pushed just past the interval end.
    if (!s || s->present_step <= 0 || s->next_present > s->interval_end + 0.5) return 0;
    double t = s->next_present;
    s->next_present += s->present_step;
    // A late slot moves up to now, and alpha is taken from the moved time, so the blend matches
    // the moment shown.
    if (t < double(now)) t = double(now);
    if (t > s->interval_end) t = s->interval_end;
    const double span = s->interval_end - s->interval_start;
    double alpha = span > 0 ? (t - s->interval_start) / span : 1.0;
    alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    if (out_present_at) *out_present_at = round_ticks(t);
    if (out_alpha) *out_alpha = float(alpha);
    return 1;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpSchedule* s) {
    return s && s->interval_end > 0 ? round_ticks(s->interval_end) : 0;
}
