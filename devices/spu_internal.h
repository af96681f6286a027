// State of the sound chip shared by the SPU's own files (registers, voices,
// mixer, snapshot, readers). Nothing outside devices/spu*.cpp includes this.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

enum : uint32_t {
    SPU_BASE = 0x1F801C00u,
    SPU_RAM_BYTES = 0x80000u,
    SPU_RAM_MASK = 0x7FFFFu,
    SPU_VOICES = 24,
    SPU_BLOCK_SAMPLES = 28,
    SPU_CD_RING_FRAMES = 352800,
    SPU_MAX_RENDER = 2048,
};

// SPUCNT bits.
enum : uint16_t {
    SPUCNT_ENABLE = 0x8000u,
    SPUCNT_REVERB_WRITE = 0x0080u,
    SPUCNT_IRQ_ENABLE = 0x0040u,
    SPUCNT_CD_REVERB = 0x0004u,
    SPUCNT_CD_ENABLE = 0x0001u,
};

// Register word indices ((address - SPU_BASE) / 2).
enum : uint32_t {
    SPU_R_MAIN_VOL_L = 0x180 / 2,
    SPU_R_MAIN_VOL_R = 0x182 / 2,
    SPU_R_REV_OUT_L = 0x184 / 2,
    SPU_R_REV_OUT_R = 0x186 / 2,
    SPU_R_KON_LO = 0x188 / 2,
    SPU_R_KON_HI = 0x18A / 2,
    SPU_R_KOFF_LO = 0x18C / 2,
    SPU_R_KOFF_HI = 0x18E / 2,
    SPU_R_PMON_LO = 0x190 / 2,
    SPU_R_NOISE_LO = 0x194 / 2,
    SPU_R_EON_LO = 0x198 / 2,
    SPU_R_ENDX_LO = 0x19C / 2,
    SPU_R_ENDX_HI = 0x19E / 2,
    SPU_R_REV_BASE = 0x1A2 / 2,
    SPU_R_IRQ_ADDR = 0x1A4 / 2,
    SPU_R_TRANSFER_ADDR = 0x1A6 / 2,
    SPU_R_FIFO = 0x1A8 / 2,
    SPU_R_CTRL = 0x1AA / 2,
    SPU_R_STAT = 0x1AE / 2,
    SPU_R_CD_VOL_L = 0x1B0 / 2,
    SPU_R_CD_VOL_R = 0x1B2 / 2,
    SPU_R_CUR_MAIN_L = 0x1B8 / 2,
    SPU_R_CUR_MAIN_R = 0x1BA / 2,
    SPU_R_REVERB = 0x1C0 / 2,  // 32 reverb configuration registers
};

// Per-voice register halfwords (word index 8n + k).
enum : uint32_t {
    SPU_V_VOL_L = 0,
    SPU_V_VOL_R = 1,
    SPU_V_PITCH = 2,
    SPU_V_START = 3,
    SPU_V_ADSR_LO = 4,
    SPU_V_ADSR_HI = 5,
    SPU_V_ENV = 6,
    SPU_V_REPEAT = 7,
};

enum : uint8_t { SPU_ENV_ATTACK = 0, SPU_ENV_DECAY = 1, SPU_ENV_SUSTAIN = 2, SPU_ENV_RELEASE = 3 };
enum : uint8_t { SPU_BLOCK_END = 1, SPU_BLOCK_REPEAT = 2, SPU_BLOCK_LOOP_START = 4 };
enum : uint8_t { SPU_EV_KEYON = 1, SPU_EV_KEYOFF = 2, SPU_EV_END_STOP = 3, SPU_EV_END_LOOP = 4, SPU_EV_IRQ = 5 };

struct SweepEnv {
    int16_t level;
    uint32_t counter;
};

struct SpuVoice {
    uint32_t active;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    int16_t decoded[SPU_BLOCK_SAMPLES];
    int16_t prev[3];
    int32_t sample_idx;
    uint32_t phase;
    int16_t hist1, hist2;
    uint8_t flags;
    int16_t env;
    uint32_t env_counter;
    uint8_t env_phase;
};

// Everything a machine snapshot carries, so a snapshot read can decode into a
// staging copy and commit it whole.
struct SpuState {
    uint16_t spu_regs[256];
    SpuVoice voices[SPU_VOICES];
    SweepEnv sweep_main_env[2];
    SweepEnv sweep_voice_env[SPU_VOICES][2];
    uint32_t kon_latch, koff_latch, endx_latch;
    uint8_t irq_flag;
    uint32_t transfer_addr;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t key_on_count;
    // Mixer: reverb and capture buffers.
    int32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
    uint32_t capture_pos;
};

struct SpuMixStats {
    uint64_t render_frames;
    uint64_t nonzero_frames;
    uint32_t last_peak;
    uint32_t peak;
};

struct SpuCdRing {
    int16_t frames[SPU_CD_RING_FRAMES][2];
    uint32_t cd_read_pos, cd_write_pos, cd_frame_count;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
};

extern SpuState g_spu;
extern uint8_t g_spu_ram[SPU_RAM_BYTES];
extern SpuMixStats g_spu_stats;
extern SpuCdRing g_spu_cd;
extern const int16_t spu_gauss_table[512];

inline int16_t spu_clamp16(int32_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
// Sound RAM holds little-endian halfwords, as the host does: one access each.
static_assert(std::endian::native == std::endian::little, "sound RAM halfwords are read as host halfwords");
inline int16_t spu_ram_get16(uint32_t addr) {
    int16_t v;
    std::memcpy(&v, &g_spu_ram[addr & SPU_RAM_MASK & ~1u], 2);
    return v;
}
inline void spu_ram_put16(uint32_t addr, int16_t v) { std::memcpy(&g_spu_ram[addr & SPU_RAM_MASK & ~1u], &v, 2); }
inline uint16_t spu_ctrl() { return g_spu.spu_regs[SPU_R_CTRL]; }
inline uint32_t spu_reg_mask32(uint32_t lo_index) {
    return g_spu.spu_regs[lo_index] | (static_cast<uint32_t>(g_spu.spu_regs[lo_index + 1]) << 16);
}
// A volume register's current level: the sweep level in sweep mode, else the
// register doubled as a signed 16-bit number.
inline int16_t spu_volume_level(uint16_t reg, const SweepEnv& env) {
    return (reg & 0x8000u) ? env.level : static_cast<int16_t>(static_cast<uint16_t>(reg << 1));
}

// Voice n's current volume, side 0 left, 1 right.
inline int16_t spu_voice_volume(uint32_t n, uint32_t side) {
    return spu_volume_level(g_spu.spu_regs[n * 8 + side], g_spu.sweep_voice_env[n][side]);
}

// Registers and transfers (spu_regs.cpp).
void spu_irq_check(uint32_t address, uint32_t length);
void spu_key_on(uint32_t mask);
void spu_key_off(uint32_t mask);

// One frame's sums: the dry mix, what goes to the reverb, and voices 1 and 3
// for the capture buffers.
struct SpuFrameSums {
    int32_t dry_l, dry_r, rev_l, rev_r;
    int16_t voice1, voice3;
};

// Voice n's sample t at volumes vol_l / vol_r into the frame's sums.
inline void spu_frame_add_voice(SpuFrameSums& s, uint32_t n, int32_t t, int16_t vol_l, int16_t vol_r,
                                uint32_t reverb_mask) {
    if (n == 1) s.voice1 = static_cast<int16_t>(t);
    if (n == 3) s.voice3 = static_cast<int16_t>(t);
    if (t == 0) return;
    const int32_t l = (t * vol_l) >> 15, r = (t * vol_r) >> 15;
    s.dry_l += l;
    s.dry_r += r;
    if ((reverb_mask >> n) & 1) {
        s.rev_l += l;
        s.rev_r += r;
    }
}

// Voices and envelopes (spu_voice.cpp).
void sweep_env_step(SweepEnv* env, uint16_t reg);
// One output frame of voice n: decode when due, interpolate, scale by the
// envelope, advance envelope and pitch. Returns the voice sample.
// shadow, when given, receives the voice's shadow-mix entry.
struct SpuShadowVoice;
int16_t spu_voice_step(uint32_t n, uint32_t noise_mask, SpuShadowVoice* shadow);
// One frame of the voices numbered in list (those not playing add nothing), at
// their current volumes, into s.
void spu_voices_mix(const uint8_t* list, uint32_t count, uint32_t noise_mask, uint32_t reverb_mask, SpuFrameSums& s);
// The noise generator's clock: the mixer runs it once per frame.
inline void spu_noise_step(int32_t step, int32_t period) {
    g_spu.noise_timer -= step;
    if (g_spu.noise_timer >= 0) return;
    g_spu.noise_timer += period;
    const uint32_t x = g_spu.noise_lfsr;
    const uint32_t feedback = ~((x >> 15) ^ (x >> 12) ^ (x >> 11) ^ (x >> 10)) & 1u;
    g_spu.noise_lfsr = static_cast<uint16_t>((x << 1) | feedback);
    if (g_spu.noise_timer < 0) g_spu.noise_timer += period;
}

// Reverb (spu_reverb.cpp): one step at the half rate; writes the new output
// into g_spu.rev_out_l / rev_out_r. A caller running many steps under the same
// registers prepares once and then steps with spu_reverb_step_prepared.
void spu_reverb_step(int32_t in_l, int32_t in_r, int write_enable);
void spu_reverb_prepare();
void spu_reverb_step_prepared(int32_t in_l, int32_t in_r, int write_enable);

// Event ring (spu_events.cpp).
void spu_event_record(uint32_t kind, uint32_t voice, uint32_t address);

// Mixer (spu_mix.cpp): the zeroing that spu_init asks of it.
void spu_mix_reset();
