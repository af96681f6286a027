// The SPU mixer: voices, CD audio, capture buffers, noise and reverb into
// stereo 44.1 kHz output frames, and the CD audio ring the drive fills.
#include <cstring>

#include "core/diag_hooks.h"
#include "core/psx_cycles.h"
#include "devices/spu.h"
#include "devices/spu_internal.h"
#include "devices/spu_shadow.h"
#include "platform/page_map.h"

// Renders output frames from the state in g_spu and buffers the drive's audio in g_spu_cd until
// the frames consume it. spu_render reads the registers once into a MixCall, and mix_frames then
// takes each frame through voices, CD audio, capture buffers, noise, reverb and main volume, in
// that order. Reverb phase, capture position and noise state live in g_spu, so a frame sequence
// may be split over calls at any point. The trace taps and the shadow records follow alongside the
// output.
SpuMixStats g_spu_stats;
SpuCdRing g_spu_cd;

// The voices' dry sum before CD audio and reverb, kept for the voice trace tap. Only the first
// SPU_MAX_RENDER frames of a call fit.
static int16_t s_voice_sum[SPU_MAX_RENDER][2];
// Source for write_silence, whose block length must not exceed this array's frames.
static const int16_t k_silence[SPU_MAX_RENDER][2] = {};
PLATFORM_LARGE_STATIC static SpuShadowRecord s_shadow_tap[SPU_MAX_RENDER];
// Number of records the last call filled, counted from the start of s_shadow_tap.
static uint32_t s_shadow_tap_frame = 0;
static int s_shadow_tap_on = 0;

const SpuShadowRecord* spu_shadow_tap_buffer() { return s_shadow_tap; }
uint32_t spu_shadow_tap_count() { return s_shadow_tap_frame; }

// Leaves the CD ring alone; spu_cd_audio_reset clears that. Old shadow records stay in memory, but
// a count of 0 marks them as not filled.
void spu_mix_reset() {
    g_spu_stats = SpuMixStats{};
    s_shadow_tap_frame = 0;
    s_shadow_tap_on = 0;
}

// ---- CD audio ring ----

void spu_cd_audio_reset() {
    // The samples themselves can stay, because a frame count of 0 keeps the mixer from reading
    // them.
    g_spu_cd.cd_read_pos = g_spu_cd.cd_write_pos = g_spu_cd.cd_frame_count = 0;
    g_spu_cd.cd_push_frames = g_spu_cd.cd_overflow_frames = g_spu_cd.cd_underflow_frames = 0;
}

void spu_cd_audio_push(const int16_t* frames, int32_t count) {
    if (!frames || count <= 0) return;
    SpuCdRing& r = g_spu_cd;
    uint32_t n = static_cast<uint32_t>(count);
    // A push larger than the whole ring keeps its newest frames: of 352,810 frames the first 10
    // are skipped, which is 20 samples, and counted as overflow.
    if (n > SPU_CD_RING_FRAMES) {
        r.cd_overflow_frames += n - SPU_CD_RING_FRAMES;
        frames += static_cast<size_t>(n - SPU_CD_RING_FRAMES) * 2;
        n = SPU_CD_RING_FRAMES;
    }
    // When the ring would overfill, the oldest frames give way by moving the read position. With
    // 352,000 held and 1,000 arriving, 200 are dropped and the ring is full.
    if (r.cd_frame_count + n > SPU_CD_RING_FRAMES) {
        const uint32_t excess = r.cd_frame_count + n - SPU_CD_RING_FRAMES;
        r.cd_overflow_frames += excess;
        r.cd_read_pos = (r.cd_read_pos + excess) % SPU_CD_RING_FRAMES;
        r.cd_frame_count = SPU_CD_RING_FRAMES;
    } else {
        r.cd_frame_count += n;
    }
    // A push that crosses the end is copied in two pieces. At write position 352,700, 300 frames
    // split into 100 at the end and 200 at the start. A frame is 4 bytes, or 2 samples; without a
    // crossing the second copy has length 0.
    const uint32_t first = n < SPU_CD_RING_FRAMES - r.cd_write_pos ? n : SPU_CD_RING_FRAMES - r.cd_write_pos;
    std::memcpy(r.frames[r.cd_write_pos], frames, static_cast<size_t>(first) * 4);
    std::memcpy(r.frames[0], frames + static_cast<size_t>(first) * 2, static_cast<size_t>(n - first) * 4);
    r.cd_write_pos = (r.cd_write_pos + n) % SPU_CD_RING_FRAMES;
    // Counts, like the trace below, only the frames that remain after an oversized push was cut.
    r.cd_push_frames += n;
    g_psx_audio_trace.pcm(AUDIO_TAP_CD_IN, frames, static_cast<int32_t>(n));
    g_psx_audio_trace.event(AUDIO_EV_CD_PUSH, static_cast<uint32_t>(psx_get_cycle_count()), r.cd_frame_count);
}

// ---- the frame loop ----

struct MixCall {
    // Register settings and work lists, fixed for the length of one spu_render call.
    uint16_t ctrl;
    int32_t cd_vol_l, cd_vol_r;
    uint32_t reverb_mask;
    uint32_t noise_mask;
    int32_t noise_step, noise_period;
    int reverb_write, cd_enable, cd_reverb;
    int voice_stage;
    // Registers do not change while a call renders and no voice starts, so
    // the frames visit only the sweeping volumes and the voices playing at
    // the start of the call (register index 8n + side; voice numbers).
    uint32_t sweep_count, voice_count;
    uint16_t sweep_regs[SPU_VOICES * 2];
    uint8_t voice_list[SPU_VOICES];
};

// Sends count frames of silence in pieces: 600 frames in blocks of 256 go out as 256, 256 and 88.
// The block must be positive or the loop would not advance.
static void write_silence(uint32_t tap, int32_t count, int32_t block) {
    for (int32_t done = 0; done < count; done += block) {
        g_psx_audio_trace.pcm(tap, &k_silence[0][0], count - done < block ? count - done : block);
    }
}

static void list_sweeps_and_voices(MixCall& c) {
    c.sweep_count = c.voice_count = 0;
    for (uint32_t n = 0; n < SPU_VOICES; ++n) {
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t reg = n * 8 + side;
            if (g_spu.spu_regs[reg] & 0x8000u) c.sweep_regs[c.sweep_count++] = static_cast<uint16_t>(reg);
        }
        if (g_spu.voices[n].active) c.voice_list[c.voice_count++] = static_cast<uint8_t>(n);
    }
}

// Volume sweeps of all 24 voices (active or not), left then right.
static void tick_voice_sweeps(const MixCall& c) {
    // The register index gives back voice and side: 41 is voice 5 (41 >> 3), right side (41 & 1).
    for (uint32_t k = 0; k < c.sweep_count; ++k) {
        const uint32_t reg = c.sweep_regs[k];
        sweep_env_step(&g_spu.sweep_voice_env[reg >> 3][reg & 1u], g_spu.spu_regs[reg]);
    }
}

// Per-voice path used while shadow records are taken. The record holds volumes at half scale.
static inline void voice_mix(const MixCall& c, SpuFrameSums& s, SpuShadowRecord* rec, uint32_t n) {
    const int16_t vol_l = spu_voice_volume(n, 0), vol_r = spu_voice_volume(n, 1);
    SpuShadowVoice* sv = &rec->voices[n];
    sv->vol_l = static_cast<int16_t>(vol_l >> 1);
    sv->vol_r = static_cast<int16_t>(vol_r >> 1);
    // A voice not playing passes no shadow entry, so beyond its volumes that entry stays as
    // spu_render zeroed it.
    const int32_t t = spu_voice_step(n, c.noise_mask, g_spu.voices[n].active ? sv : nullptr);
    spu_frame_add_voice(s, n, t, vol_l, vol_r, c.reverb_mask);
}

// The sweeps step before the volumes are read, so a frame is mixed at its newly stepped voice
// levels.
static void voice_stage(const MixCall& c, SpuFrameSums& s, SpuShadowRecord* rec) {
    tick_voice_sweeps(c);
    if (rec) {
        for (uint32_t n = 0; n < SPU_VOICES; ++n) voice_mix(c, s, rec, n);
        return;
    }
    // A voice not playing adds nothing and its step changes nothing.
    spu_voices_mix(c.voice_list, c.voice_count, c.noise_mask, c.reverb_mask, s);
}

[[gnu::always_inline]] static inline void cd_stage(const MixCall& c, SpuFrameSums& s, int16_t* cd_l, int16_t* cd_r) {
    SpuCdRing& r = g_spu_cd;
    *cd_l = *cd_r = 0;
    // The ring advances even while CD audio is switched off in the control register, so the music
    // keeps its place in time. An empty ring counts as underflow only when CD audio is on and
    // something has been pushed since the reset.
    if (r.cd_frame_count > 0) {
        *cd_l = r.frames[r.cd_read_pos][0];
        *cd_r = r.frames[r.cd_read_pos][1];
        r.cd_read_pos = (r.cd_read_pos + 1) % SPU_CD_RING_FRAMES;
        r.cd_frame_count--;
    } else if (c.cd_enable && r.cd_push_frames != 0) {
        r.cd_underflow_frames++;
    }
    // cd_l and cd_r leave here before volume and enable are applied; the capture buffers take
    // these raw samples.
    if (!c.cd_enable) return;
    const int32_t l = (*cd_l * c.cd_vol_l) >> 15, rr = (*cd_r * c.cd_vol_r) >> 15;
    s.dry_l += l;
    s.dry_r += rr;
    if (c.cd_reverb) {
        s.rev_l += l;
        s.rev_r += rr;
    }
}

static void capture_write(uint32_t addr, int16_t v, const MixCall& c) {
    // The address check runs ahead of the write and covers the halfword's 2 bytes.
    if (c.ctrl & SPUCNT_IRQ_ENABLE) spu_irq_check(addr, 2);
    spu_ram_put16(addr, v);
}

// Half-rate reverb: returns this frame's reverb output in out_l/out_r.
static void reverb_stage(const MixCall& c, const SpuFrameSums& s, int32_t* out_l, int32_t* out_r) {
    // Reverb runs once per two frames. The first frame only stores its input and repeats the
    // current output.
    if (g_spu.rev_phase == 0) {
        g_spu.rev_in_hold_l = s.rev_l;
        g_spu.rev_in_hold_r = s.rev_r;
        g_spu.rev_phase = 1;
        *out_l = g_spu.rev_out_l;
        *out_r = g_spu.rev_out_r;
        return;
    }
    // The step overwrites the output, so the old one is saved first. The second frame feeds in the
    // mean of both inputs and returns the midpoint: going from 100 to 200 gives 150 now and 200 on
    // the next frame.
    const int32_t old_l = g_spu.rev_out_l, old_r = g_spu.rev_out_r;
    spu_reverb_step_prepared(spu_clamp16((s.rev_l + g_spu.rev_in_hold_l) >> 1),
                             spu_clamp16((s.rev_r + g_spu.rev_in_hold_r) >> 1), c.reverb_write);
    *out_l = (old_l + g_spu.rev_out_l) >> 1;
    *out_r = (old_r + g_spu.rev_out_r) >> 1;
    g_spu.rev_phase = 0;
}

// Widened before negating, so -32768 gives 32768, which 16 bits signed cannot hold.
static inline uint32_t magnitude(int16_t v) { return v < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(v)) : v; }

// The sum is clamped before scaling. Only -32768 times -32768 then exceeds the range, giving
// 32768, so an upper limit is enough.
static inline int16_t apply_main(int32_t sum, int16_t main) {
    const int32_t v = (spu_clamp16(sum) * static_cast<int32_t>(main)) >> 15;
    return static_cast<int16_t>(v > 0x7FFF ? 0x7FFF : v);
}

static MixCall read_call_settings() {
    MixCall c{};
    const uint16_t* regs = g_spu.spu_regs;
    c.ctrl = regs[SPU_R_CTRL];
    c.cd_vol_l = static_cast<int16_t>(regs[SPU_R_CD_VOL_L]);
    c.cd_vol_r = static_cast<int16_t>(regs[SPU_R_CD_VOL_R]);
    c.reverb_mask = spu_reg_mask32(SPU_R_EON_LO);
    c.noise_mask = spu_reg_mask32(SPU_R_NOISE_LO);
    // The step is 4 to 7 from control bits 8 and 9. The period halves with each count in bits 10
    // to 13, from 131,072 down to 4.
    c.noise_step = 4 + ((c.ctrl >> 8) & 3);
    c.noise_period = 0x20000 >> ((c.ctrl >> 10) & 0xF);
    c.reverb_write = (c.ctrl & SPUCNT_REVERB_WRITE) != 0;
    c.cd_enable = (c.ctrl & SPUCNT_CD_ENABLE) != 0;
    // CD audio reaches the reverb only when both its enable bit and its reverb bit are set.
    c.cd_reverb = (c.ctrl & (SPUCNT_CD_ENABLE | SPUCNT_CD_REVERB)) == (SPUCNT_CD_ENABLE | SPUCNT_CD_REVERB);
    return c;
}

// The frames of one call; Tap: the shadow mix takes a record of each. Main
// volume registers hold still within a call, so only a sweeping side is read
// per frame. Returns the peak magnitude.
template <bool Tap>
static uint32_t mix_frames(const MixCall& c, int16_t* frames, int32_t count, int32_t n, int enabled) {
    const uint16_t main_reg[2] = {g_spu.spu_regs[SPU_R_MAIN_VOL_L], g_spu.spu_regs[SPU_R_MAIN_VOL_R]};
    const bool sweep_l = (main_reg[0] & 0x8000u) != 0, sweep_r = (main_reg[1] & 0x8000u) != 0;
    // Used only for a side that is not sweeping; a sweeping side reads its level anew in each
    // frame.
    const int16_t fixed_l = spu_volume_level(main_reg[0], g_spu.sweep_main_env[0]);
    const int16_t fixed_r = spu_volume_level(main_reg[1], g_spu.sweep_main_env[1]);
    const bool fill_voice_sum = c.voice_stage || Tap;
    uint32_t peak = 0;
    uint64_t nonzero = 0;
    for (int32_t i = 0; i < count; ++i) {
        SpuShadowRecord* rec = Tap && i < static_cast<int32_t>(SPU_MAX_RENDER) ? &s_shadow_tap[i] : nullptr;
        // Read before the sweep steps below, so the main volume applies its level from before this
        // frame's step, unlike the voice volumes.
        const int16_t main_l = sweep_l ? g_spu.sweep_main_env[0].level : fixed_l;
        const int16_t main_r = sweep_r ? g_spu.sweep_main_env[1].level : fixed_r;
        int16_t out_l = 0, out_r = 0;
        // With the chip disabled the frame is silent and nothing moves: sweeps, CD ring, capture
        // position, noise and reverb all hold.
        if (enabled) {
            if (sweep_l) sweep_env_step(&g_spu.sweep_main_env[0], main_reg[0]);
            if (sweep_r) sweep_env_step(&g_spu.sweep_main_env[1], main_reg[1]);
            SpuFrameSums s{};
            if (c.voice_stage) voice_stage(c, s, rec);
            // Taken before cd_stage adds to the same sums, so it holds voices alone. Zeros are
            // written when only the shadow tap is on, or the trace would repeat an earlier call's
            // samples.
            if (fill_voice_sum && i < n) {
                s_voice_sum[i][0] = c.voice_stage ? spu_clamp16(s.dry_l) : 0;
                s_voice_sum[i][1] = c.voice_stage ? spu_clamp16(s.dry_r) : 0;
            }
            int16_t cd_l, cd_r;
            cd_stage(c, s, &cd_l, &cd_r);
            // Four capture buffers of 0x400 bytes lie back to back from address 0 and share one
            // position, which moves by a halfword per frame and wraps from 0x3FE to 0. They hold
            // CD left, CD right, voice 1 and voice 3.
            const uint32_t p = g_spu.capture_pos;
            capture_write(p, cd_l, c);
            capture_write(p + 0x400, cd_r, c);
            capture_write(p + 0x800, s.voice1, c);
            capture_write(p + 0xC00, s.voice3, c);
            g_spu.capture_pos = (p + 2) & 0x3FFu;
            // Clocked after the voices, so this frame's noise voices used the value left by the
            // frame before.
            spu_noise_step(c.noise_step, c.noise_period);
            int32_t rev_l, rev_r;
            reverb_stage(c, s, &rev_l, &rev_r);
            out_l = apply_main(s.dry_l + rev_l, main_l);
            out_r = apply_main(s.dry_r + rev_r, main_r);
            if (out_l || out_r) {
                nonzero++;
                const uint32_t m = magnitude(out_l) > magnitude(out_r) ? magnitude(out_l) : magnitude(out_r);
                if (m > peak) peak = m;
            }
        }
        frames[2 * i] = out_l;
        frames[2 * i + 1] = out_r;
        // A record is completed for a disabled frame too, marked by its enabled field.
        if (Tap && rec) {
            rec->main_l = static_cast<int16_t>(main_l >> 1);
            rec->main_r = static_cast<int16_t>(main_r >> 1);
            rec->enabled = enabled;
            s_shadow_tap_frame = static_cast<uint32_t>(i + 1);
        }
    }
    g_spu_stats.nonzero_frames += nonzero;
    return peak;
}

// One look per call is enough, since no voice starts during a render. Without an active voice the
// whole voice stage is skipped, and the voice volume sweeps stand still with it.
static int any_voice_active() {
    for (const SpuVoice& v : g_spu.voices)
        if (v.active) return 1;
    return 0;
}

void spu_render(int16_t* frames, int32_t count) {
    if (!frames || count <= 0) return;
    MixCall c = read_call_settings();
    // The caller's buffer gets all count frames; n only limits what the fixed side buffers hold.
    const int32_t n = count < static_cast<int32_t>(SPU_MAX_RENDER) ? count : static_cast<int32_t>(SPU_MAX_RENDER);
    const int enabled = (c.ctrl & SPUCNT_ENABLE) != 0;

    s_shadow_tap_on = spu_shadow_enabled();
    s_shadow_tap_frame = 0;
    // Cleared before mixing because skipped voices leave their entries untouched.
    if (s_shadow_tap_on) std::memset(s_shadow_tap, 0, sizeof(SpuShadowRecord) * static_cast<size_t>(n));

    // Done once, as the registers hold still for the whole call and reverb_stage relies on the
    // prepared step.
    if (enabled) spu_reverb_prepare();
    c.voice_stage = enabled && any_voice_active();
    if (c.voice_stage) list_sweeps_and_voices(c);
    // With no voices and no shadow tap, the voice trace can be written as pure silence and
    // s_voice_sum need not be filled.
    const int quiet = enabled && !c.voice_stage && !s_shadow_tap_on;
    if (quiet) write_silence(AUDIO_TAP_VOICES, count, n);

    // The tap choice is a template argument, so ordinary rendering carries no per-frame record
    // work.
    const uint32_t peak = s_shadow_tap_on ? mix_frames<true>(c, frames, count, n, enabled)
                                          : mix_frames<false>(c, frames, count, n, enabled);

    if (enabled && !quiet) {
        // While the chip is enabled, the voice trace gets as many frames as the output. For a
        // count of 3,000 that is 2,048 real frames and 952 of silence.
        const int32_t filled = c.voice_stage || s_shadow_tap_on ? n : 0;
        if (filled) g_psx_audio_trace.pcm(AUDIO_TAP_VOICES, &s_voice_sum[0][0], filled);
        write_silence(AUDIO_TAP_VOICES, count - filled, 256);
    }
    g_spu_stats.render_frames += static_cast<uint64_t>(count);
    g_spu_stats.last_peak = peak;
    if (peak > g_spu_stats.peak) g_spu_stats.peak = peak;
    spu_shadow_process(frames, count);
    g_psx_audio_trace.pcm(AUDIO_TAP_SPU_OUT, frames, count);
}
