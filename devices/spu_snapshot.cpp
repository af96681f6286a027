// The SPU's section of a machine snapshot: 3,120 little-endian bytes of
// registers, voices, transfer/noise/reverb/capture state and the main sweeps.
// Sound RAM is saved separately through spu_get_ram_ptr.
#include "core/pst_cursor.h"
#include "devices/spu.h"
#include "devices/spu_internal.h"
#include "disc/crc32.h"

enum : uint32_t {
    k_snapshot_bytes = 3120,
    k_regs_bytes = 512,
    k_voice_bytes = 106,
    k_voices_bytes = SPU_VOICES * k_voice_bytes,
};

// One walker for both directions keeps the writer and the reader in step;
// every field is stored at its own width.
static void io_sweep(PstIo* s, SweepEnv& e) {
    pst_io_int(s, e.level);
    pst_io_int(s, e.counter);
}

static void io_voice(PstIo* s, SpuVoice& v, SweepEnv (&sweep)[2]) {
    pst_io_int(s, v.active);
    pst_io_int(s, v.cur_addr);
    pst_io_int(s, v.repeat_addr);
    pst_io_int(s, v.decoded);
    pst_io_int(s, v.prev);
    pst_io_int(s, v.sample_idx);
    pst_io_int(s, v.phase);
    pst_io_int(s, v.hist1);
    pst_io_int(s, v.hist2);
    pst_io_int(s, v.flags);
    pst_io_int(s, v.env);
    pst_io_int(s, v.env_counter);
    pst_io_int(s, v.env_phase);
    io_sweep(s, sweep[0]);
    io_sweep(s, sweep[1]);
}

static void io_state(PstIo* s, SpuState& st) {
    pst_io_int(s, st.spu_regs);
    for (uint32_t n = 0; n < SPU_VOICES; ++n) io_voice(s, st.voices[n], st.sweep_voice_env[n]);
    pst_io_int(s, st.transfer_addr);
    pst_io_int(s, st.key_on_count);
    pst_io_int(s, st.endx_latch);
    pst_io_int(s, st.kon_latch);
    pst_io_int(s, st.koff_latch);
    pst_io_int(s, st.irq_flag);
    pst_io_int(s, st.noise_lfsr);
    pst_io_int(s, st.noise_timer);
    pst_io_int(s, st.rev_cur);
    pst_io_int(s, st.rev_phase);
    pst_io_int(s, st.rev_in_hold_l);
    pst_io_int(s, st.rev_in_hold_r);
    pst_io_int(s, st.rev_out_l);
    pst_io_int(s, st.rev_out_r);
    pst_io_int(s, st.capture_pos);
    io_sweep(s, st.sweep_main_env[0]);
    io_sweep(s, st.sweep_main_env[1]);
}

uint32_t spu_snapshot_bytes() { return k_snapshot_bytes; }

uint8_t* spu_snapshot_write(uint8_t* buffer) {
    PstIo s = pst_io_writer(buffer, k_snapshot_bytes);
    io_state(&s, g_spu);
    return buffer ? buffer + s.c.total : nullptr;
}

static int in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Values the SPU indexes memory with, and the sums it keeps, must lie where
// the SPU itself can leave them; anything else in a section of the right size
// is taken as it stands.
static int section_is_sound(const SpuState& st) {
    for (const SpuVoice& v : st.voices) {
        if (!in_range(v.sample_idx, 0, SPU_BLOCK_SAMPLES)) return 0;
    }
    const int32_t k_hold = 25 * 32768;  // 24 voices and CD audio
    return st.transfer_addr <= SPU_RAM_MASK && (st.transfer_addr & 1) == 0 && st.capture_pos <= 0x3FEu &&
           (st.capture_pos & 1) == 0 && st.rev_phase <= 1 && in_range(st.noise_timer, 0, 0x20000) &&
           in_range(st.rev_in_hold_l, -k_hold, k_hold) && in_range(st.rev_in_hold_r, -k_hold, k_hold) &&
           in_range(st.rev_out_l, -32768, 32768) && in_range(st.rev_out_r, -32768, 32768);
}

static SpuState s_spu_staging;

// Decodes the section into s_spu_staging; false when it could not be taken.
static bool spu_snapshot_stage(const uint8_t* buffer, uint32_t size) {
    if (!buffer || size != k_snapshot_bytes) return false;
    s_spu_staging = SpuState{};
    PstIo s = pst_io_reader(buffer, size);
    io_state(&s, s_spu_staging);
    return pst_io_done(&s, k_snapshot_bytes) && section_is_sound(s_spu_staging);
}

int spu_snapshot_check(const uint8_t* buffer, uint32_t size) { return spu_snapshot_stage(buffer, size); }

int spu_snapshot_read(const uint8_t* buffer, uint32_t size) {
    if (!spu_snapshot_stage(buffer, size)) return 0;
    g_spu = s_spu_staging;
    return 1;
}

void spu_snapshot_part_digests(uint32_t out[3]) {
    static uint8_t s_scratch[k_snapshot_bytes];
    spu_snapshot_write(s_scratch);
    const uint32_t rest = k_snapshot_bytes - k_regs_bytes - k_voices_bytes;
    out[0] = ~crc32_update(0xFFFFFFFFu, s_scratch, k_regs_bytes);
    out[1] = ~crc32_update(0xFFFFFFFFu, s_scratch + k_regs_bytes, k_voices_bytes);
    out[2] = ~crc32_update(0xFFFFFFFFu, s_scratch + k_regs_bytes + k_voices_bytes, rest);
}
