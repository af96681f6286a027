// Shadow-mix verifier. See spu_shadow_internal.h.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "devices/spu_shadow_internal.h"

namespace {

// Decides from loudness alone whether two mixes match. The feed function smooths the absolute
// level of each channel and stores one value per window; when the window arrays are full,
// analyse() compares mean levels and envelope shapes, may set a gain through calibrate(), and
// passes a verdict to apply_verdict(), which grants or withdraws the verified state. All of it
// lives in s_verifier, and the envelopes and counters carry over from one analysis to the next.
constexpr uint32_t k_window_frames = 64;
constexpr uint32_t k_windows = 1024;
constexpr uint32_t k_max_lag = 56;  // windows; the lags tried are 0, 2, ..., 56
// Share of the difference taken per frame, so the envelope settles over roughly 1 / 0.0075 = 133
// frames, about two windows.
constexpr float k_env_rate = 0.0075f;
constexpr double k_quiet_level = 0.002;
constexpr uint32_t k_calibration_samples = 6;
constexpr uint32_t k_strikes_to_degrade = 3;
constexpr uint32_t k_max_required_passes = 16;

struct Verifier {
    float envelope[4];  // canonical L, R, shadow L, R
    float canon[k_windows][2];
    float shadow[k_windows][2];
    uint32_t window_index;
    uint32_t frame_count;
    uint32_t strikes;
    float gain;
    uint8_t calibrated;
    // The latest three ratios, overwritten in turn.
    float samples[3];
    uint32_t sample_count;
    uint8_t verified;
    uint32_t required_passes;
    uint32_t passes;
    uint64_t degradations;
    // An empty string means that no message is pending.
    char message[160];
    float last_correlation;
    float last_ratio;
};

// NONE leaves strikes and passes as they are.
enum Verdict { NONE, PASS, FAIL };

}  // namespace

static constexpr Verifier initial_verifier() {
    Verifier v{};
    v.gain = 1.0f;
    v.required_passes = 1;
    return v;
}

// Built by the compiler: no code at start-up writes its 16 KiB.
constinit static Verifier s_verifier = initial_verifier();

// Also drops the learned gain and a pending message.
void spu_shadow_verifier_reset() {
    s_verifier = initial_verifier();
}

static double mean_level(const float (*w)[2]) {
    double sum = 0.0;
    for (uint32_t i = 0; i < k_windows; ++i) sum += (w[i][0] + w[i][1]) * 0.5;
    return sum / k_windows;
}

// Adds the variances of the two channels, so movement in either one counts.
static double canonical_variance() {
    double var = 0.0;
    for (int c = 0; c < 2; ++c) {
        double m = 0.0;
        for (uint32_t i = 0; i < k_windows; ++i) m += s_verifier.canon[i][c];
        m /= k_windows;
        for (uint32_t i = 0; i < k_windows; ++i) var += (s_verifier.canon[i][c] - m) * (s_verifier.canon[i][c] - m);
    }
    return var / k_windows;
}

// Pearson correlation of canonical windows 56..1023 against the shadow windows
// d earlier; 0 when either series is flat (reported through *usable).
static double pearson(int c, uint32_t d, int* usable) {
    // 968 windows at every lag, which keeps the lags comparable and the indexes in range: at d =
    // 56 the shadow side covers 0..967, at d = 0 it covers 56..1023.
    const uint32_t n = k_windows - k_max_lag;
    double mx = 0.0, my = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        mx += s_verifier.canon[k_max_lag + i][c];
        my += s_verifier.shadow[k_max_lag - d + i][c];
    }
    mx /= n;
    my /= n;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const double x = s_verifier.canon[k_max_lag + i][c] - mx;
        const double y = s_verifier.shadow[k_max_lag - d + i][c] - my;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    *usable = sxx > 1e-12 && syy > 1e-12;
    return *usable ? sxy / std::sqrt(sxx * syy) : 0.0;
}

// The best correlation over the lags; 0 with *has = 0 when no lag had a usable channel.
static double correlation(int* has) {
    // A steady canonical level has no shape to correlate. It scores 1, which leaves the decision
    // to the level ratio.
    if (canonical_variance() <= 1e-10) {
        *has = 1;
        return 1.0;
    }
    *has = 0;
    double best = 0.0;
    for (uint32_t d = 0; d <= k_max_lag; d += 2) {
        double sum = 0.0;
        int channels = 0;
        for (int c = 0; c < 2; ++c) {
            int usable;
            const double r = pearson(c, d, &usable);
            if (usable) {
                sum += r;
                ++channels;
            }
        }
        // A channel that is flat on either side is left out of the average, so one-sided material
        // is judged on the other channel.
        if (!channels) continue;
        const double avg = sum / channels;
        // The first usable lag is taken even when negative; comparing with the initial 0 alone
        // would hide an anticorrelation.
        if (!*has || avg > best) best = avg;
        *has = 1;
    }
    return best;
}

// The ratio is shadow level over canonical level. Near 1 it passes with the gain untouched, and
// far off it fails; between these, ratios are collected until three agree. After six without
// agreement the wider 0.55..1.6 range decides.
static Verdict calibrate(double ratio) {
    Verifier& v = s_verifier;
    if (ratio >= 0.85 && ratio <= 1.15) return PASS;
    if (ratio < 0.2 || ratio > 5.0) return FAIL;
    if (v.sample_count >= k_calibration_samples) return ratio >= 0.55 && ratio <= 1.6 ? PASS : FAIL;
    v.samples[v.sample_count % 3] = static_cast<float>(ratio);
    ++v.sample_count;
    if (v.sample_count >= 3) {
        const float w = (v.samples[0] + v.samples[1] + v.samples[2]) / 3.0f;
        bool steady = true;
        // Each ratio must lie within 10% of their mean. For 0.48, 0.50 and 0.52 the mean is 0.50
        // and the tolerance 0.05, so a gain of 1 becomes 1 / 0.50 = 2.
        for (float s : v.samples) steady = steady && std::fabs(s - w) <= 0.1f * w;
        if (steady) {
            // Ends calibration until the next reset, so the gain is set at most once. NONE is
            // still returned, because this ratio was measured with the old gain.
            v.calibrated = 1;
            v.strikes = 0;
            float g = v.gain / w;
            v.gain = g < 0.25f ? 0.25f : (g > 4.0f ? 4.0f : g);
        }
    }
    return NONE;
}

static void apply_verdict(Verdict verdict) {
    Verifier& v = s_verifier;
    if (verdict == PASS) {
        if (v.verified) {
            // A pass takes back one strike, so alternating passes and failures never reach the
            // limit.
            if (v.strikes) --v.strikes;
        } else if (++v.passes >= v.required_passes) {
            v.verified = 1;
            v.strikes = 0;
            v.passes = 0;
        }
    } else if (verdict == FAIL) {
        if (!v.verified) {
            // Before verification a single failure restarts the count of passes.
            v.passes = 0;
        } else if (++v.strikes >= k_strikes_to_degrade) {
            std::snprintf(v.message, sizeof(v.message),
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                          static_cast<double>(v.last_correlation), static_cast<double>(v.last_ratio));
            // Each degradation doubles the passes needed to return: 2, 4, 8, then 16 at most.
            v.required_passes = v.required_passes * 2 > k_max_required_passes ? k_max_required_passes : v.required_passes * 2;
            v.verified = 0;
            v.passes = 0;
            v.strikes = 0;
            ++v.degradations;
        }
    }
}

static void analyse() {
    Verifier& v = s_verifier;
    const double level = mean_level(v.canon);
    // Also keeps the division below away from a zero level. Strikes, passes and the last results
    // stay unchanged.
    if (level < k_quiet_level) return;  // too quiet to judge
    const double ratio = mean_level(v.shadow) / level;
    int has_corr;
    const double corr = correlation(&has_corr);
    // Stored before the verdict is applied, since the degradation message quotes both values.
    v.last_ratio = static_cast<float>(ratio);
    v.last_correlation = has_corr ? static_cast<float>(corr) : 0.0f;

    Verdict verdict;
    // The gain is learned only from well-correlated mixes, where a level difference is likely to
    // be the only one. Other cases need a ratio of 0.55..1.6 and a correlation of at least 0.5.
    if (!v.calibrated && has_corr && corr >= 0.7)
        verdict = calibrate(ratio);
    else if (ratio < 0.55 || ratio > 1.6 || !has_corr)
        verdict = FAIL;
    else
        verdict = corr >= 0.5 ? PASS : FAIL;
    apply_verdict(verdict);
}

void spu_shadow_verifier_feed(float canon_l, float canon_r, float shadow_l, float shadow_r) {
    Verifier& v = s_verifier;
    const float in[4] = {canon_l, canon_r, shadow_l, shadow_r};
    for (int j = 0; j < 4; ++j) v.envelope[j] += k_env_rate * (std::fabs(in[j]) - v.envelope[j]);
    if (++v.frame_count < k_window_frames) return;
    v.frame_count = 0;
    // Stores the envelope as it stands at the window's last frame, not a mean over the window.
    v.canon[v.window_index][0] = v.envelope[0];
    v.canon[v.window_index][1] = v.envelope[1];
    v.shadow[v.window_index][0] = v.envelope[2];
    v.shadow[v.window_index][1] = v.envelope[3];
    if (++v.window_index < k_windows) return;
    // The next analysis waits for a full new set of windows; none is judged twice.
    v.window_index = 0;
    analyse();
}

SpuShadowVerdict spu_shadow_verifier_state() {
    const Verifier& v = s_verifier;
    return SpuShadowVerdict{v.verified, v.calibrated, v.gain, v.last_correlation, v.last_ratio,
                            v.strikes, v.passes, v.required_passes, v.degradations};
}

// The message is cleared even when out is null or size is 0; a small buffer gets a truncated copy.
int spu_shadow_verifier_take_message(char* out, size_t size) {
    if (!s_verifier.message[0]) return 0;
    if (out && size) std::snprintf(out, size, "%s", s_verifier.message);
    s_verifier.message[0] = '\0';
    return 1;
}
