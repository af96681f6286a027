// GPU diagnostics: the GP0 packet ring, the CPU<->VRAM transfer histories, the
// packet statistics and small queries for the debug server, and the switch of
// perspective texture correction. Nothing here changes what the guest sees,
// except the texture-correction switch.
#pragma once
#include <cstdint>

// --- packet ring -------------------------------------------------------------

enum : int { GPU_GP0_RING_RECORDS = 0x100000, GPU_GP0_RING_MAX_WORDS = 12, GPU_GP0_RING_BACKTRACE = 6 };

struct GpuGp0RingRecord {
    uint32_t frame;  // host frame (low 32 bits)
    uint32_t seq;    // low 32 bits of the record count at recording
    uint32_t src;    // guest address of the packet
    uint32_t pc;     // guest PC of the last store
    uint32_t func;   // guest function being run
    uint32_t ra;     // guest ra
    uint8_t op;      // command byte
    uint8_t n;       // packet words; 255 for 256 or more
    uint16_t ot;     // ordering-table rank (0xFFFF none)
    uint32_t w[GPU_GP0_RING_MAX_WORDS];
    uint32_t bld[GPU_GP0_RING_BACKTRACE];  // VRAM copies only: return addresses on the guest stack
    uint32_t csp;                          // VRAM copies only: the guest sp
};

// Appends one packet record; returns the new head (0 when the ring cannot be had).
uint32_t gp0_ring_record(const uint32_t* words, int n);
uint64_t gpu_gp0_ring_total();
// Forget every record (power-on).
void gpu_gp0_ring_reset();
int gpu_gp0_ring_capacity();
int gpu_gp0_ring_max_words();
// Frames of the oldest and newest record held (0, 0 when empty); either may be null.
void gpu_gp0_ring_frame_span(uint32_t* oldest, uint32_t* newest);
// Copies, oldest first, up to max held records of the frame; returns how many.
int gpu_gp0_ring_dump_frame(uint32_t frame, GpuGp0RingRecord* out, int max);

// --- transfer histories (fed by the ports) ------------------------------------

// GP0 A0 / C0 started a transfer of this rectangle: opens a history entry
// while the history has room (the entry becomes the capture slot).
void gpu_hist_a0_open(int x, int y, int w, int h);
void gpu_hist_c0_open(int x, int y, int w, int h);
// CPU -> VRAM stream: one data word of the upload in the open A0 entry (if any).
void gpu_hist_a0_note_word(uint32_t word);
// The upload ended: closes the A0 capture slot.
void gpu_hist_a0_close();
// GPUREAD: one word of the read in the open C0 entry (if any); ended = the read
// finished with this word, which closes the slot.
void gpu_hist_c0_note_word(uint32_t word, int ended);

enum : int { GPU_A0_HISTORY_MAX = 128, GPU_C0_HISTORY_MAX = 32, GPU_A0_STACK_WORDS = 10 };

void gpu_xfer_history_reset();
int gpu_get_a0_count();
int gpu_get_c0_count();
// Each returns 1, or 0 when i is outside the entries used.
int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, int* fw0, int* fw1, int* words);
int gpu_get_a0_extra(int i, int* func, int* sp, int* ra, int* s1, uint32_t stk[GPU_A0_STACK_WORDS]);
int gpu_get_a0_src(int i, int* s2, int* a0, int* a1, int* frame);
int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, int* func, int* sp, int* s1, int* fw0, int* fw1,
                       int* reads);

// --- statistics and queries ----------------------------------------------------

uint64_t gpu_get_gp0_count();
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);
uint32_t gpu_get_opcode_count(int op);

// GP1(06)/(07) ranges and the resolution codes; any pointer may be null.
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1_out, int* hres2_out);
struct GpuDrawAreaInfo {
    int32_t left, top, right, bottom;
    int32_t offset_x, offset_y;
};
void gpu_get_draw_area(GpuDrawAreaInfo* out);
// One VRAM pixel through the backend; 0 outside 1024 x 512.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);
void gpu_arm_shaded_quad_capture();
// Disarms and points *out at the records (12 values each: X0-X3, Y0-Y3, colour 0-3).
int gpu_get_shaded_quad_capture(const int32_t** out);

// --- texture correction ----------------------------------------------------------

void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled();
uint32_t gpu_texture_correction_hits();
// Prepared, weighted, switched off, no source address, missing depth; any may be null.
void gpu_texture_correction_stats(uint64_t* prepared, uint64_t* weighted, uint64_t* off, uint64_t* no_source,
                                  uint64_t* no_depth);

// --- ordering-table hints of one scene (no caller in this build) -----------------

void psx_qz_note_wood_batch_ot(uint32_t addr);
void psx_qz_note_wood_batch_ot_tagged(uint32_t addr, uint32_t tag);
uint32_t psx_qz_wood_batch_ot();
void psx_qz_note_sibling_ot_hint(uint32_t addr);
uint32_t psx_qz_sibling_ot_hint();
