// One output frame of an SPU voice: ADPCM block decoding, Gaussian
// interpolation, the ADSR envelope, volume sweeps and the noise generator.
#include "devices/spu_internal.h"
#include "devices/spu_shadow.h"

// ---- envelope tick, shared by ADSR phases and volume sweeps ----

// An envelope's rate, direction and curve. Release alone has 124 as its
// highest rate (where the level never moves); every other phase 127.
struct EnvRate {
    uint32_t rate;  // 0..127
    uint32_t decrease;
    uint32_t exponential;
    uint32_t release;
};

// What a tick takes from the rate alone: the step and the counter increment,
// and both again for an exponential increase past level 0x5FFF (the knee).
struct EnvStep {
    int32_t step, step_knee;
    uint32_t increment, increment_knee;
};

static constexpr EnvStep env_step_of(uint32_t r, bool decrease, bool exponential, uint32_t top_rate) {
    int32_t step = decrease ? static_cast<int32_t>(r & 3) - 8 : 7 - static_cast<int32_t>(r & 3);
    uint32_t increment = 0x8000u;
    if (r < 44) step *= 1 << (11 - (r >> 2));
    else if (r >= 48) increment = 0x8000u >> ((r >> 2) - 11);
    int32_t step_knee = step;
    uint32_t increment_knee = increment;
    if (exponential && !decrease) {
        if (r < 40) {
            step_knee >>= 2;
        } else if (r < 44) {
            step_knee >>= 1;
            increment_knee = 0x4000u;
        } else if (r < 48) {
            increment_knee = 0x2000u;
        } else {
            increment_knee >>= 2;
        }
    }
    // Rates from 48 whose increment shifted out still creep, except the top one.
    if (r >= 48 && r != top_rate) {
        if (increment == 0) increment = 1;
        if (increment_knee == 0) increment_knee = 1;
    }
    return {step, step_knee, increment, increment_knee};
}

static constexpr uint32_t env_key(const EnvRate& e) {
    return e.rate | (e.decrease << 7) | (e.exponential << 8) | (e.release << 9);
}

struct EnvSteps {
    EnvStep at[1024];
};

static constexpr EnvSteps make_env_steps() {
    EnvSteps t{};
    for (uint32_t k = 0; k < 1024; ++k)
        t.at[k] = env_step_of(k & 0x7Fu, (k >> 7) & 1u, (k >> 8) & 1u, (k >> 9) & 1u ? 124u : 127u);
    return t;
}

// Every rate's steps, worked out when the program is built rather than per frame.
static constexpr EnvSteps k_env_steps = make_env_steps();

// Advances level/counter by one frame; returns 1 when a step was applied.
// exp_level is the level compared with 0x5FFF for exponential increase.
static inline int env_tick(const EnvRate& e, int32_t* level, uint32_t* counter, int32_t exp_level) {
    const EnvStep& s = k_env_steps.at[env_key(e)];
    int32_t step;
    uint32_t increment;
    if (e.exponential && !e.decrease && exp_level > 0x5FFF) {
        step = s.step_knee;
        increment = s.increment_knee;
    } else {
        step = e.exponential && e.decrease ? (*level * s.step) >> 15 : s.step;
        increment = s.increment;
    }
    *counter += increment;
    if (!(*counter & 0x8000u)) return 0;
    *counter = 0;
    int32_t next = *level + step;
    if (e.decrease) next = next < 0 ? 0 : next;
    else next = next > 0x7FFF ? 0x7FFF : next;
    *level = next;
    return 1;
}

void sweep_env_step(SweepEnv* env, uint16_t reg) {
    const int negative = (reg >> 12) & 1;
    int32_t v = env->level;
    if (negative) v = -v;
    int32_t level = v < 0 ? 0 : v > 0x7FFF ? 0x7FFF : v;
    const EnvRate e{reg & 0x7Fu, (reg >> 13) & 1u, (reg >> 14) & 1u, 0};
    if (!env_tick(e, &level, &env->counter, v)) return;
    env->level = static_cast<int16_t>(negative ? -level : level);
}

// ---- ADSR ----

static inline EnvRate adsr_rate(uint32_t adsr, uint8_t phase) {
    switch (phase) {
    case SPU_ENV_ATTACK: return {(adsr >> 8) & 0x7Fu, 0, (adsr >> 15) & 1u, 0};
    case SPU_ENV_DECAY: return {((adsr >> 4) & 0xFu) * 4, 1, 1, 0};
    case SPU_ENV_SUSTAIN: return {(adsr >> 22) & 0x7Fu, (adsr >> 30) & 1u, (adsr >> 31) & 1u, 0};
    default: return {((adsr >> 16) & 0x1Fu) * 4, 1, (adsr >> 21) & 1u, 1};  // release
    }
}

[[gnu::always_inline]] static inline int adsr_tick(SpuVoice& v, uint32_t adsr) {
    int32_t level = v.env;
    const int stepped = env_tick(adsr_rate(adsr, v.env_phase), &level, &v.env_counter, level);
    v.env = static_cast<int16_t>(level);
    return stepped;
}

[[gnu::always_inline]] static inline void envelope_advance(SpuVoice& v, uint32_t adsr) {
    switch (v.env_phase) {
    case SPU_ENV_ATTACK:
        if (v.env != 0x7FFF) {
            adsr_tick(v, adsr);
            return;
        }
        v.env_phase = SPU_ENV_DECAY;
        [[fallthrough]];
    case SPU_ENV_DECAY:
        if (adsr_tick(v, adsr) && v.env < static_cast<int32_t>(((adsr & 0xFu) + 1) * 0x800u))
            v.env_phase = SPU_ENV_SUSTAIN;
        return;
    case SPU_ENV_SUSTAIN: adsr_tick(v, adsr); return;
    case SPU_ENV_RELEASE:
        adsr_tick(v, adsr);
        if (v.env == 0) v.active = 0;
        return;
    default: return;
    }
}

// ---- ADPCM ----

static const int32_t k_filter_hist1[16] = {0, 60, 115, 98, 122};
static const int32_t k_filter_hist2[16] = {0, 0, -52, -55, -60};

static void decode_block(SpuVoice& v, uint32_t n) {
    if (v.flags & SPU_BLOCK_END) {
        v.cur_addr = v.repeat_addr & SPU_RAM_MASK;
        if (v.flags & SPU_BLOCK_REPEAT) {
            spu_event_record(SPU_EV_END_LOOP, n, v.repeat_addr);
        } else {
            spu_event_record(SPU_EV_END_STOP, n, v.cur_addr);
            v.env_phase = SPU_ENV_RELEASE;
            v.env_counter = 0;
            v.env = 0;
        }
    }
    uint32_t a = v.cur_addr & SPU_RAM_MASK;
    if (a + 16 > SPU_RAM_BYTES) a = 0;
    const uint32_t next = (a + 16) & SPU_RAM_MASK;
    if (spu_ctrl() & SPUCNT_IRQ_ENABLE) spu_irq_check(a, 16);

    const uint8_t* block = &g_spu_ram[a];
    const uint32_t shift = (block[0] & 0xFu) > 12 ? 12 : (block[0] & 0xFu);
    const int32_t c1 = k_filter_hist1[block[0] >> 4];
    const int32_t c2 = k_filter_hist2[block[0] >> 4];
    v.prev[0] = v.decoded[25];
    v.prev[1] = v.decoded[26];
    v.prev[2] = v.decoded[27];
    int32_t h1 = v.hist1, h2 = v.hist2;
    for (uint32_t i = 0; i < SPU_BLOCK_SAMPLES; ++i) {
        const uint32_t nibble = (block[2 + i / 2] >> ((i & 1) * 4)) & 0xFu;
        const int32_t raw = static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(nibble << 12))) >> shift;
        const int16_t s = spu_clamp16(raw + ((c1 * h1 + c2 * h2 + 32) >> 6));
        v.decoded[i] = s;
        h2 = h1;
        h1 = s;
    }
    v.hist1 = static_cast<int16_t>(h1);
    v.hist2 = static_cast<int16_t>(h2);

    v.flags = block[1];
    v.sample_idx = 0;
    v.cur_addr = next;
    if (v.flags & SPU_BLOCK_LOOP_START) {
        v.repeat_addr = a;
        g_spu.spu_regs[n * 8 + SPU_V_REPEAT] = static_cast<uint16_t>(a >> 3);
    }
    if (v.flags & SPU_BLOCK_END) g_spu.endx_latch |= 1u << n;
}

// Position j (0..5) of the window that joins the previous block's last three
// samples to this block's first three.
static inline int32_t window_sample(const SpuVoice& v, uint32_t j) {
    return j < 3 ? v.prev[j] : v.decoded[j - 3];
}

[[gnu::always_inline]] static inline int32_t gaussian(const SpuVoice& v) {
    const int32_t i = static_cast<int32_t>((v.phase >> 4) & 0xFFu);
    const int16_t* g = spu_gauss_table;
    int32_t s3, s2, s1, s0;
    // The index is 0..28 (a snapshot is refused otherwise); unsigned, the
    // branch below bounds it to 0..2 for the compiler as well.
    const uint32_t idx = static_cast<uint32_t>(v.sample_idx);
    if (idx >= 3) {  // 25 of 28 positions: all four in this block
        const int16_t* d = &v.decoded[idx - 3];
        s3 = d[0], s2 = d[1], s1 = d[2], s0 = d[3];
    } else {
        s3 = window_sample(v, idx), s2 = window_sample(v, idx + 1), s1 = window_sample(v, idx + 2),
        s0 = window_sample(v, idx + 3);
    }
    const int32_t sum = g[255 - i] * s3 + g[511 - i] * s2 + g[256 + i] * s1 + g[i] * s0;
    return sum >> 15;
}

static void shadow_fill(const SpuVoice& v, SpuShadowVoice* out) {
    const int32_t idx = v.sample_idx;
    out->samples[0] = idx > 0 ? v.decoded[idx - 1] : 0;
    out->samples[1] = v.decoded[idx];
    out->samples[2] = v.decoded[idx + 1 > 27 ? 27 : idx + 1];
    out->samples[3] = v.decoded[idx + 2 > 27 ? 27 : idx + 2];
    out->fraction = static_cast<float>(v.phase) * (1.0f / 4096.0f);
    out->level = v.env;
    out->filled = 1;
}

// Inlined into the mixer's voice loop, where a call per voice and frame shows.
[[gnu::always_inline]] static inline int16_t voice_step(SpuVoice& v, uint32_t n, uint32_t noise_mask,
                                                        SpuShadowVoice* shadow) {
    if (!v.active) return 0;
    if (v.sample_idx > 27) decode_block(v, n);
    const int32_t raw = ((noise_mask >> n) & 1) ? static_cast<int16_t>(g_spu.noise_lfsr) : gaussian(v);
    if (shadow) shadow_fill(v, shadow);
    const int16_t out = spu_clamp16((raw * v.env) >> 15);

    const uint16_t* r = &g_spu.spu_regs[n * 8];
    envelope_advance(v, r[SPU_V_ADSR_LO] | (static_cast<uint32_t>(r[SPU_V_ADSR_HI]) << 16));

    // Whole samples advance up to the end of the block; the rest waits in
    // phase for the next block.
    v.phase += r[SPU_V_PITCH] & 0x3FFFu;
    if (v.sample_idx <= 27) {
        const uint32_t room = static_cast<uint32_t>(SPU_BLOCK_SAMPLES - v.sample_idx);
        const uint32_t steps = (v.phase >> 12) < room ? (v.phase >> 12) : room;
        v.phase -= steps << 12;
        v.sample_idx += static_cast<int32_t>(steps);
    }
    return out;
}

int16_t spu_voice_step(uint32_t n, uint32_t noise_mask, SpuShadowVoice* shadow) {
    return voice_step(g_spu.voices[n], n, noise_mask, shadow);
}

void spu_voices_mix(const uint8_t* list, uint32_t count, uint32_t noise_mask, uint32_t reverb_mask, SpuFrameSums& s) {
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t n = list[k];
        SpuVoice& v = g_spu.voices[n];
        if (!v.active) continue;
        const int16_t vol_l = spu_voice_volume(n, 0), vol_r = spu_voice_volume(n, 1);
        spu_frame_add_voice(s, n, voice_step(v, n, noise_mask, nullptr), vol_l, vol_r, reverb_mask);
    }
}
