// Read-only views of the SPU for the debug server.
#include <cstring>

#include "devices/spu.h"
#include "devices/spu_internal.h"

// Copies registers, voice state, latches and counters out of g_spu, g_spu_stats and g_spu_cd into
// plain structs for display, and sound RAM bytes into a caller's buffer. Nothing here changes the
// chip, so a reader does not disturb playback. Register fields show what the guest wrote, while
// the level and address fields show where the chip has got to.
static uint32_t active_mask() {
    uint32_t m = 0;
    for (uint32_t n = 0; n < SPU_VOICES; ++n)
        if (g_spu.voices[n].active) m |= 1u << n;
    return m;
}

// Main volume as the debug server shows it: half the sweep level in sweep
// mode, else the register's 15-bit value sign-extended.
static int16_t main_volume_view(uint32_t side) {
    // Both modes end up on the same half scale. A fixed register of 0x3FFF reads 16383, 0x4000
    // reads -16384, and a sweep level of 32767 also reads 16383.
    const uint16_t reg = g_spu.spu_regs[SPU_R_MAIN_VOL_L + side];
    if (reg & 0x8000u) return static_cast<int16_t>(g_spu.sweep_main_env[side].level >> 1);
    return static_cast<int16_t>(static_cast<int16_t>(static_cast<uint16_t>(reg << 1)) >> 1);
}

SpuDebugInfo spu_debug_info() {
    SpuDebugInfo d{};
    d.ctrl = spu_ctrl();
    d.active_mask = active_mask();
    d.main_l = main_volume_view(0);
    d.main_r = main_volume_view(1);
    // The CD volumes are the raw signed registers, without the halving that the main volume gets.
    d.cd_l = static_cast<int16_t>(g_spu.spu_regs[SPU_R_CD_VOL_L]);
    d.cd_r = static_cast<int16_t>(g_spu.spu_regs[SPU_R_CD_VOL_R]);
    d.key_on_count = g_spu.key_on_count;
    d.render_frames = g_spu_stats.render_frames;
    d.nonzero_frames = g_spu_stats.nonzero_frames;
    d.last_peak = g_spu_stats.last_peak;
    d.peak = g_spu_stats.peak;
    d.cd_frame_count = g_spu_cd.cd_frame_count;
    d.cd_push_frames = g_spu_cd.cd_push_frames;
    d.cd_overflow_frames = g_spu_cd.cd_overflow_frames;
    d.cd_underflow_frames = g_spu_cd.cd_underflow_frames;
    return d;
}

void spu_get_voice_state(uint32_t voice, SpuVoiceDebugState* out) {
    // A voice number out of range still clears the output, so the caller sees zeros and not old
    // contents; only a null pointer leaves without writing.
    if (!out) return;
    *out = SpuVoiceDebugState{};
    if (voice >= SPU_VOICES) return;
    const SpuVoice& v = g_spu.voices[voice];
    const uint16_t* r = &g_spu.spu_regs[voice * 8];
    out->active = v.active;
    out->vol_l = r[SPU_V_VOL_L];
    out->vol_r = r[SPU_V_VOL_R];
    out->pitch = r[SPU_V_PITCH];
    out->start = r[SPU_V_START];
    out->adsr_lo = r[SPU_V_ADSR_LO];
    out->adsr_hi = r[SPU_V_ADSR_HI];
    out->loop = r[SPU_V_REPEAT];
    out->cur_addr = v.cur_addr;
    out->repeat_addr = v.repeat_addr;
    out->flags = v.flags;
    // The debug struct is narrower than the voice here, so only the low 8 bits of the sample index
    // and the low 16 of the phase are shown.
    out->sample_idx = static_cast<uint8_t>(v.sample_idx);
    out->phase = static_cast<uint16_t>(v.phase);
    out->env = v.env;
    out->env_phase = v.env_phase;
    // Full-scale levels, as the mixer uses them: a fixed register appears doubled here, unlike the
    // raw vol_l and vol_r above.
    out->vol_cur_l = spu_volume_level(r[SPU_V_VOL_L], g_spu.sweep_voice_env[voice][0]);
    out->vol_cur_r = spu_volume_level(r[SPU_V_VOL_R], g_spu.sweep_voice_env[voice][1]);
}

SpuGlobalDebugState spu_get_global_state() {
    SpuGlobalDebugState g{};
    const uint16_t* r = g_spu.spu_regs;
    g.ctrl = r[SPU_R_CTRL];
    g.main_l = r[SPU_R_MAIN_VOL_L];
    g.main_r = r[SPU_R_MAIN_VOL_R];
    // One bit per voice, so the latches are cut to 24 bits.
    g.kon = g_spu.kon_latch & 0xFFFFFFu;
    g.koff = g_spu.koff_latch & 0xFFFFFFu;
    g.pmon = spu_reg_mask32(SPU_R_PMON_LO);
    g.non = spu_reg_mask32(SPU_R_NOISE_LO);
    g.eon = spu_reg_mask32(SPU_R_EON_LO);
    g.endx = g_spu.endx_latch & 0xFFFFFFu;
    g.active_mask = active_mask();
    g.irq_flag = g_spu.irq_flag;
    g.reverb_on = (r[SPU_R_CTRL] & SPUCNT_REVERB_WRITE) ? 1 : 0;
    // Address registers count in units of 8 bytes: 0x1000 stands for byte address 0x8000.
    g.irq_addr = r[SPU_R_IRQ_ADDR] * 8u;
    g.reverb_mbase = r[SPU_R_REV_BASE] * 8u;
    g.reverb_cur = static_cast<uint32_t>(g_spu.rev_cur);
    g.capture_pos = g_spu.capture_pos;
    g.noise_lfsr = g_spu.noise_lfsr;
    // Bit 15 of a volume register selects sweep mode; bit n of each mask reports it for voice n.
    for (uint32_t n = 0; n < SPU_VOICES; ++n) {
        if (r[n * 8 + SPU_V_VOL_L] & 0x8000u) g.sweep_l_mask |= 1u << n;
        if (r[n * 8 + SPU_V_VOL_R] & 0x8000u) g.sweep_r_mask |= 1u << n;
    }
    // Bit 0 is the left main volume's sweep mode, bit 1 the right's.
    g.sweep_main = ((r[SPU_R_MAIN_VOL_L] >> 15) & 1u) | (((r[SPU_R_MAIN_VOL_R] >> 15) & 1u) << 1);
    return g;
}

uint32_t spu_ram_peek(uint32_t pos, uint8_t* dst, uint32_t len) {
    if (!dst || pos > SPU_RAM_MASK) return 0;
    // The copy stops at the end of sound RAM and does not wrap: 64 bytes asked for at 0x7FFF0 give
    // 16. Comparing with the space left avoids overflow in pos + len.
    const uint32_t n = len < SPU_RAM_BYTES - pos ? len : SPU_RAM_BYTES - pos;
    std::memcpy(dst, g_spu_ram + pos, n);
    return n;
}
