// The sound chip: register file at 0x1F801C00, 512 KiB of sound RAM, 24 ADPCM
// voices, reverb and CD audio. Guest time reaches it only through the bus
// (spu_read/spu_write), DMA channel 4 and the host audio pump (spu_render).
#pragma once
#include <cstdint>

// Bus and DMA channel 4.
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint32_t spu_ctrl_read();
// Where SPUCNT lives, for the sample event that looks on every scheduler step.
const uint16_t* spu_ctrl_word();
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read();
int spu_dma_ready();

void spu_init();
// Fills the machine core's device port with the SPU (spu_init does).
void spu_port_install();
uint8_t* spu_get_ram();
uint8_t* spu_get_ram_ptr();
uint32_t spu_get_ram_bytes();

// Renders count stereo frames (left, right) for the guest time they stand for.
// At most 2,048 frames per call.
void spu_render(int16_t* frames, int32_t count);
// CD-DA and XA audio, 44.1 kHz stereo frames, from the CD-ROM drive.
void spu_cd_audio_push(const int16_t* frames, int32_t count);
void spu_cd_audio_reset();

// Machine snapshot section (sound RAM travels separately).
uint32_t spu_snapshot_bytes();
uint8_t* spu_snapshot_write(uint8_t* buffer);
int spu_snapshot_read(const uint8_t* buffer, uint32_t size);
// Whether read would take the section; changes nothing.
int spu_snapshot_check(const uint8_t* buffer, uint32_t size);

// ---- readers for the debug server ----

struct SpuDebugInfo {
    uint16_t ctrl;
    uint16_t pad0;
    uint32_t active_mask;
    int16_t main_l, main_r;
    int16_t cd_l, cd_r;
    uint32_t key_on_count;
    uint32_t pad1;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    uint32_t last_peak;
    uint32_t peak;
    uint64_t cd_frame_count;
    uint64_t cd_push_frames;
    uint64_t cd_overflow_frames;
    uint64_t cd_underflow_frames;
};
static_assert(sizeof(SpuDebugInfo) == 80);

struct SpuVoiceDebugState {
    uint32_t active;
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, loop;
    uint16_t pad0;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    uint8_t flags;
    uint8_t sample_idx;
    uint16_t phase;
    int16_t env;
    uint16_t env_phase;
    int16_t vol_cur_l, vol_cur_r;
};
static_assert(sizeof(SpuVoiceDebugState) == 40);

struct SpuGlobalDebugState {
    uint16_t ctrl;
    uint16_t main_l, main_r;
    uint16_t pad0;
    uint32_t kon, koff;
    uint32_t pmon, non, eon;
    uint32_t endx;
    uint32_t active_mask;
    uint8_t irq_flag;
    uint8_t pad1;
    uint8_t reverb_on;
    uint8_t pad2;
    uint32_t irq_addr;
    uint32_t reverb_mbase;
    uint32_t reverb_cur;
    uint32_t capture_pos;
    uint32_t noise_lfsr;
    uint32_t sweep_l_mask, sweep_r_mask;
    uint32_t sweep_main;
};
static_assert(sizeof(SpuGlobalDebugState) == 72);

struct SpuEvent {
    uint64_t seq;
    uint32_t frame;
    uint8_t kind;  // 1 KEYON, 2 KEYOFF, 3 END_STOP, 4 END_LOOP, 5 IRQ
    uint8_t voice; // 0xFF for IRQ
    uint16_t pitch;
    uint32_t address;
    uint16_t adsr_lo, adsr_hi;
    uint16_t vol_l, vol_r;
    uint32_t reserved;
};
static_assert(sizeof(SpuEvent) == 32);

SpuDebugInfo spu_debug_info();
void spu_get_voice_state(uint32_t voice, SpuVoiceDebugState* out);
SpuGlobalDebugState spu_get_global_state();
uint32_t spu_ram_peek(uint32_t pos, uint8_t* dst, uint32_t len);
uint64_t spu_event_total();
uint32_t spu_event_get(SpuEvent* out, uint32_t max);
void spu_event_reset();
// CRC-32 of the snapshot's registers, voices and the rest.
void spu_snapshot_part_digests(uint32_t out[3]);
