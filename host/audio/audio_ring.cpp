// Resampling ring with dynamic rate control. See audio_ring.h.
#include "host/audio/audio_ring.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

void rab_config_defaults(RabConfig* cfg) {
    if (!cfg) return;
    cfg->channels = 2;
    cfg->in_rate = 48000.0;
    cfg->out_rate = 48000.0;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_ms = 180.0;
    cfg->capacity_ms = 280.0;
    // The correction reaches its 0.005 limit at a filtered error of 0.25, which is 45 ms off the
    // 180 ms target.
    cfg->kp = 0.02;
    // With no integral gain, integ stays at 0 and the controller is purely proportional.
    cfg->ki = 0.0;
    cfg->max_correction = 0.005;
    cfg->error_lp_ms = 75.0;
    cfg->slew_pct_per_s = 0.75;
    cfg->deadband_ms = 1.0;
}

// Blackman-windowed sinc, one normalised row per phase. The cutoff drops below
// the output Nyquist when downsampling.
static void build_table(float* table, const RabConfig& c, int32_t half) {
    // Relative to the input's Nyquist frequency: 48000 Hz in and 44100 Hz out give about 0.845.
    const double cutoff = c.in_rate > c.out_rate ? 0.92 * c.out_rate / c.in_rate : 0.92;
    for (int32_t p = 0; p < c.phases; ++p) {
        float* row = table + static_cast<size_t>(p) * static_cast<size_t>(c.taps);
        double sum = 0.0;
        for (int32_t k = 0; k < c.taps; ++k) {
            // Distance in input frames from the read point to tap k. With 32 taps and phase 0, tap
            // 15 lies exactly on it; higher phases move the point towards tap 16.
            const double x = (k + 1 - half) - static_cast<double>(p) / c.phases;
            const double xn = x / half;
            // The window is 1 at the read point (0.42 + 0.5 + 0.08) and falls to 0 at a distance
            // of half.
            const double w =
                (xn > -1.0 && xn < 1.0) ? 0.42 - 0.5 * std::cos(std::numbers::pi * (xn + 1.0)) + 0.08 * std::cos(2.0 * std::numbers::pi * (xn + 1.0)) : 0.0;
            const double a = std::numbers::pi * x * cutoff;
            // At the centre sin(a) / a would divide 0 by 0, so its limit is used.
            const double s = std::fabs(x * cutoff) < 1e-9 ? cutoff : std::sin(a) / a * cutoff;
            row[k] = static_cast<float>(w * s);
            sum += row[k];
        }
        // Each row sums to 1, so a constant signal keeps its level whatever the phase; otherwise
        // the volume would ripple as the phase moves.
        if (sum > 1e-12) {
            const float inv = static_cast<float>(1.0 / sum);
            for (int32_t k = 0; k < c.taps; ++k) row[k] *= inv;
        }
    }
}

int rab_init(RabState* s, const RabConfig* cfg) {
    if (!s || !cfg) return RAB_ERR_NULL;
    const RabConfig& c = *cfg;
    if (c.channels != 1 && c.channels != 2) return RAB_ERR_CHANNELS;
    if (c.taps < 4 || (c.taps & 1)) return RAB_ERR_TAPS;
    if (c.phases < 16) return RAB_ERR_PHASES;
    // Written as negations so that NaN is refused as well.
    if (!(c.in_rate > 0.0) || !(c.out_rate > 0.0)) return RAB_ERR_RATE;

    const int32_t half = c.taps / 2;
    // Leaves at least 40 ms above the target, so that the fill can reach the priming level before
    // frames are dropped. The defaults give 280 ms, which is 13440 frames, plus 34 for the filter.
    const double span_ms = 40.0 + c.target_ms > c.capacity_ms ? 40.0 + c.target_ms : c.capacity_ms;
    const double span_frames = std::floor(span_ms * c.in_rate / 1000.0);
    if (!(span_frames < 1e8)) return RAB_ERR_RING_ALLOC;  // absurd sizes are an allocation failure, not a wrap
    const uint32_t cap = static_cast<uint32_t>(span_frames) + static_cast<uint32_t>(c.taps) + 2;

    float* table = static_cast<float*>(std::calloc(static_cast<size_t>(c.phases) * static_cast<size_t>(c.taps), sizeof(float)));
    if (!table) return RAB_ERR_TABLE_ALLOC;
    float* ring = static_cast<float*>(std::calloc(static_cast<size_t>(cap) * static_cast<size_t>(c.channels), sizeof(float)));
    if (!ring) {
        std::free(table);
        return RAB_ERR_RING_ALLOC;
    }
    build_table(table, c, half);

    // Nothing fails from here on, so an error return leaves the state as it was. Buffers from an
    // earlier init are not released here: call rab_free before initialising again.
    s->cfg = c;
    s->half = half;
    s->table = table;
    s->ring = ring;
    s->cap = cap;
    s->write_pos.store(0);
    // The first filter window then starts at ring frame 0: with 32 taps the position is 15 and the
    // window runs from 0 to 31.
    s->read_pos.store(static_cast<double>(half - 1));
    s->ratio = c.in_rate / c.out_rate;
    s->step = s->ratio;
    s->err_filt = s->integ = s->correction = s->gain = 0.0;
    s->primed = 0;
    s->last[0] = s->last[1] = 0.0f;
    s->frames_pushed.store(0);
    s->frames_pulled.store(0);
    s->underrun_frames.store(0);
    s->overflow_frames.store(0);
    s->last_fill_ms.store(0.0);
    s->last_correction.store(0.0);
    return RAB_OK;
}

// The cleared pointers make a second call harmless and turn later pushes and pulls into no-ops.
// The state itself belongs to the caller.
void rab_free(RabState* s) {
    if (!s) return;
    std::free(s->table);
    std::free(s->ring);
    s->table = nullptr;
    s->ring = nullptr;
}

void rab_push(RabState* s, const int16_t* frames, int count) {
    if (!s || !s->ring || !frames || count <= 0) return;
    const int32_t ch = s->cfg.channels;
    uint64_t w = s->write_pos.load(std::memory_order_relaxed);
    double r = s->read_pos.load(std::memory_order_relaxed);
    double fill = static_cast<double>(w) - r;
    uint64_t dropped = 0;
    for (int i = 0; i < count; ++i) {
        // Dropping moves the read position instead of refusing input, so latency stays bounded and
        // the newest sound survives.
        if (fill >= static_cast<double>(s->cap) - 1.0) {  // full: the oldest frame goes
            r += 1.0;
            ++dropped;
            fill -= 1.0;
        }
        // Positions count frames without wrapping; only the ring index is reduced modulo cap.
        float* dst = s->ring + static_cast<size_t>(w % s->cap) * static_cast<size_t>(ch);
        for (int32_t c = 0; c < ch; ++c) dst[c] = static_cast<float>(frames[i * ch + c]) * (1.0f / 32768.0f);
        ++w;
        fill += 1.0;
    }
    s->read_pos.store(r, std::memory_order_relaxed);
    // The release store pairs with the acquire load in rab_pull, which then sees the samples
    // written before it.
    s->write_pos.store(w, std::memory_order_release);
    if (dropped) s->overflow_frames.fetch_add(dropped, std::memory_order_relaxed);
    // Dropped frames count as pushed too.
    s->frames_pushed.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
}

static inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One controller update per pull: a low-passed relative fill error drives a
// slew-limited step correction.
static void update_rate(RabState* s, double fill_ms, int frames) {
    const RabConfig& c = s->cfg;
    // Time this pull covers, so that the filter and the slew limit do not depend on the callback
    // size: 480 frames at 48000 Hz are 10 ms.
    const double dt = clampd(frames * 1000.0 / c.out_rate, 0.1, 100.0);
    const double dt_s = dt / 1000.0;
    const double diff = fill_ms - c.target_ms;
    // Relative to the target: 189 ms against 180 gives 0.05. Outside the dead band the whole
    // difference counts, not just the excess.
    const double err = std::fabs(diff) < c.deadband_ms ? 0.0 : diff / c.target_ms;
    // With a 10 ms pull and the 75 ms constant, the filter closes 10/85 of the gap.
    s->err_filt += dt / (c.error_lp_ms + dt) * (err - s->err_filt);

    const double u = c.kp * s->err_filt + s->integ;
    const double lim = c.max_correction;
    // Anti-windup: integrate only while unsaturated or when it pulls back.
    if (std::fabs(u) <= lim || (u > lim && s->err_filt < 0.0) || (u < -lim && s->err_filt > 0.0))
        s->integ = clampd(s->integ + c.ki * dt_s * s->err_filt, -lim, lim);
    const double want = clampd(u, -lim, lim);
    // At 0.75 percent per second a 10 ms pull may move the correction by 0.000075, so going from 0
    // to 0.005 takes about 0.67 s and the pitch glides.
    const double max_move = c.slew_pct_per_s / 100.0 * dt_s;
    s->correction += clampd(want - s->correction, -max_move, max_move);
    s->last_correction.store(s->correction, std::memory_order_relaxed);
    // A ring that is too full gives a positive correction, hence a longer step that uses up input
    // faster.
    s->step = s->ratio * (1.0 + s->correction);
}

void rab_pull(RabState* s, int16_t* out, int frames) {
    if (!s || !s->ring || !out || frames <= 0) return;
    const RabConfig& c = s->cfg;
    const int32_t ch = c.channels;
    const uint64_t w = s->write_pos.load(std::memory_order_acquire);
    double r = s->read_pos.load(std::memory_order_relaxed);

    const double fill_frames = static_cast<double>(w) - r;
    // The fill is negative right after init, because the read position starts ahead of the first
    // write; it counts as empty.
    const double fill_ms = (fill_frames > 0.0 ? fill_frames : 0.0) * 1000.0 / c.in_rate;
    s->last_fill_ms.store(fill_ms, std::memory_order_relaxed);
    // Priming happens once: after an underrun, output resumes as soon as a full window is there,
    // without waiting for the target again.
    if (!s->primed && fill_ms >= c.target_ms) s->primed = 1;

    update_rate(s, fill_ms, frames);

    const double ramp = 1.0 / (0.003 * c.out_rate);  // 3 ms from silence to full
    const int64_t half = s->half;
    const int64_t wi = static_cast<int64_t>(w);
    uint64_t short_frames = 0;
    for (int f = 0; f < frames; ++f) {
        const int64_t i = static_cast<int64_t>(std::floor(r));
        // Without new input the last sample is held and faded by the gain, which avoids a click.
        float v[2] = {s->last[0], s->last[1]};
        // The window covers frames i - half + 1 to i + half, and all must have been written: with
        // 32 taps and i = 100 it needs 85 to 116, so w must be at least 117.
        if (s->primed && wi > i + half && i - half >= -1) {
            int32_t row = static_cast<int32_t>((r - static_cast<double>(i)) * c.phases);
            // Guards against a fraction that rounds up to a whole step and would index past the
            // last row.
            if (row > c.phases - 1) row = c.phases - 1;
            const float* coef = s->table + static_cast<size_t>(row) * static_cast<size_t>(c.taps);
            const uint32_t first = static_cast<uint32_t>(static_cast<uint64_t>(i - half + 1) % s->cap);
            for (int32_t cc = 0; cc < ch; ++cc) {
                float acc = 0.0f;
                if (first + static_cast<uint32_t>(c.taps) <= s->cap) {  // the usual case: no wrap inside the window
                    const float* src = s->ring + static_cast<size_t>(first) * static_cast<size_t>(ch) + cc;
                    for (int32_t k = 0; k < c.taps; ++k) acc += src[static_cast<size_t>(k) * static_cast<size_t>(ch)] * coef[k];
                } else {
                    for (int32_t k = 0; k < c.taps; ++k)
                        acc += s->ring[static_cast<size_t>((first + static_cast<uint32_t>(k)) % s->cap) * static_cast<size_t>(ch) + cc] * coef[k];
                }
                v[cc] = acc;
                s->last[cc] = acc;
            }
            // The position moves only when a frame was made, so a shortage delays the sound and
            // skips no input.
            r += s->step;
            s->gain = s->gain + ramp < 1.0 ? s->gain + ramp : 1.0;
        } else {
            // Silence before priming is not counted as an underrun.
            if (s->primed) ++short_frames;
            s->gain = s->gain - ramp > 0.0 ? s->gain - ramp : 0.0;
        }
        // The filter can overshoot full scale, so the value is clamped before the narrowing cast.
        for (int32_t cc = 0; cc < ch; ++cc)
            out[f * ch + cc] = static_cast<int16_t>(std::lrint(clampd(v[cc] * s->gain * 32768.0, -32768.0, 32767.0)));
    }
    s->read_pos.store(r, std::memory_order_relaxed);
    if (short_frames) s->underrun_frames.fetch_add(short_frames, std::memory_order_relaxed);
    s->frames_pulled.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
}

// The positions are loaded one after the other, so the result is approximate while frames are
// moving.
double rab_fill_ms(const RabState* s) {
    if (!s || !s->ring) return 0.0;
    const double fill = static_cast<double>(s->write_pos.load(std::memory_order_relaxed)) - s->read_pos.load(std::memory_order_relaxed);
    return fill > 0.0 ? fill * 1000.0 / s->cfg.in_rate : 0.0;
}

// The fill is computed afresh, while the correction is the one from the last pull.
void rab_get_stats(const RabState* s, RabStats* out) {
    if (!s || !out) return;
    out->frames_pushed = s->frames_pushed.load(std::memory_order_relaxed);
    out->frames_pulled = s->frames_pulled.load(std::memory_order_relaxed);
    out->underrun_frames = s->underrun_frames.load(std::memory_order_relaxed);
    out->overflow_frames = s->overflow_frames.load(std::memory_order_relaxed);
    out->fill_ms = rab_fill_ms(s);
    out->correction = s->last_correction.load(std::memory_order_relaxed);
}
