// The float shadow mix: the voice mix computed again in floating point with
// four-point cubic interpolation, from the per-frame records the mixer leaves.
// It replaces the canonical frames only while the verifier finds the two
// equivalent; it carries no reverb and no CD audio, so material that relies on
// them sends it back to the canonical mix.
#include "devices/spu_shadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/spu_shadow_internal.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"

static int s_cfg = 0;
static int s_enabled = -1;  // -1 until decided

static float shadow_l[2048];
static float shadow_r[2048];
static SpuShadowInfo s_info;

void spu_shadow_set_enabled(int on) {
    s_cfg = on != 0;
    s_enabled = -1;
}

// PSX_AUDIO_SHADOW, when set, overrides the setting: off for 0, off, no, false
// or the empty value, on for 1, on, yes or true (the words the start-up
// checks it against). Another text leaves the setting, as an unset one.
int spu_shadow_enabled() {
    if (s_enabled < 0) {
        const char* env = psx_env_get("PSX_AUDIO_SHADOW");
        int word = 0;
        if (env && !*env) s_enabled = 0;
        else if (env && value_word(env, "PSX_AUDIO_SHADOW", "0|1|off|on|no|yes|false|true", &word, nullptr))
            s_enabled = word % 2;  // the words alternate off, on
        else s_enabled = s_cfg;
    }
    return s_enabled;
}

void spu_shadow_reset() {
    spu_shadow_verifier_reset();
    std::memset(&s_info, 0, sizeof(s_info));
    s_info.enabled = spu_shadow_enabled();
    s_info.gain = 1.0f;
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_info;
}

static inline float catmull_rom(const int16_t s[4], float t) {
    const float p0 = s[0] / 32768.0f, p1 = s[1] / 32768.0f, p2 = s[2] / 32768.0f, p3 = s[3] / 32768.0f;
    return (((1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3) * t + (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)) * t +
            (0.5f * p2 - 0.5f * p0)) * t + p1;
}

static void mix_frame(const SpuShadowRecord& rec, float gain, float* out_l, float* out_r) {
    if (!rec.enabled) {
        *out_l = *out_r = 0.0f;
        return;
    }
    constexpr float k_2m14 = 1.0f / 16384.0f;
    constexpr float k_2m15 = 1.0f / 32768.0f;
    float acc_l = 0.0f, acc_r = 0.0f;
    for (const SpuShadowVoice& v : rec.voices) {
        if (!v.filled) continue;
        const float y = catmull_rom(v.samples, v.fraction);
        const float s = y * static_cast<float>(v.level) * k_2m15;
        acc_l += s * static_cast<float>(v.vol_l) * k_2m14;
        acc_r += s * static_cast<float>(v.vol_r) * k_2m14;
    }
    *out_l = static_cast<float>(rec.main_l) * k_2m14 * acc_l * gain;
    *out_r = static_cast<float>(rec.main_r) * k_2m14 * acc_r * gain;
}

static inline int16_t to_pcm(float v) {
    const float s = v * 32768.0f;  // truncated toward zero, then limited
    if (s >= 32767.0f) return 32767;
    if (s <= -32768.0f) return -32768;
    return static_cast<int16_t>(s);
}

void spu_shadow_process(int16_t* frames, int32_t count) {
    if (!frames || count <= 0 || !spu_shadow_enabled()) return;
    const uint32_t recorded = spu_shadow_tap_count();
    const uint32_t n = static_cast<uint32_t>(count) < recorded ? static_cast<uint32_t>(count) : recorded;
    if (n == 0) return;
    const SpuShadowRecord* tap = spu_shadow_tap_buffer();

    const float gain = spu_shadow_verifier_state().gain;
    for (uint32_t i = 0; i < n; ++i) mix_frame(tap[i], gain, &shadow_l[i], &shadow_r[i]);

    const int was_verified = spu_shadow_verifier_state().verified;
    for (uint32_t i = 0; i < n; ++i)
        spu_shadow_verifier_feed(frames[2 * i] / 32768.0f, frames[2 * i + 1] / 32768.0f, shadow_l[i], shadow_r[i]);

    const SpuShadowVerdict st = spu_shadow_verifier_state();
    s_info.enabled = 1;
    s_info.verified = static_cast<uint32_t>(st.verified);
    s_info.degradations = st.degradations;
    s_info.last_correlation = st.last_correlation;
    s_info.last_ratio = st.last_ratio;
    s_info.gain = st.gain;
    char message[sizeof(s_info.message)];
    if (was_verified && !st.verified && spu_shadow_verifier_take_message(message, sizeof(message))) {
        std::memcpy(s_info.message, message, sizeof(message));
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", message);
    }

    if (st.verified) {
        for (uint32_t i = 0; i < n; ++i) {
            frames[2 * i] = to_pcm(shadow_l[i]);
            frames[2 * i + 1] = to_pcm(shadow_r[i]);
        }
    }
}
