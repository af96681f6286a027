// The GPU's register file and port state, shared by the files of the GPU module
// (ports, command execution, snapshot, diagnostics). Not for other subsystems:
// they use gpu.h.
#pragma once
#include <cstdint>

enum : int { GPU_VRAM_W = 1024, GPU_VRAM_H = 512, GPU_VRAM_PIXELS = GPU_VRAM_W * GPU_VRAM_H };

extern uint16_t vram[GPU_VRAM_PIXELS];

// The 36 snapshot registers, in snapshot order.
extern int32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
extern int32_t dither_enabled, draw_to_display, texture_disable;
extern int32_t texture_window_value;
extern int32_t set_mask_bit, check_mask_bit;
extern int32_t interlace_field, reverse_flag;
extern int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
extern int32_t draw_offset_x, draw_offset_y;
extern int32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
extern int32_t display_disabled, irq1_flag, dma_direction, lcf;
extern int32_t display_area_x, display_area_y;
extern int32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
extern int32_t gpuread_latch;
extern int32_t gp0_state;

enum : int32_t {
    GP0_IDLE = 0,
    GP0_COLLECTING = 1,
    GP0_CPU_TO_VRAM = 2,
    GP0_POLYLINE_MONO = 3,
    GP0_POLYLINE_SHADED = 4,
};

// VRAM -> CPU transfer (GP0 C0 sets it up, GPUREAD drains it).
extern int32_t vram_read_active;
extern uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

// CPU -> VRAM transfer (GP0 A0 sets it up, GP0 words feed it).
extern uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
extern int32_t vram_write_remaining;
extern uint16_t vram_write_pixels[GPU_VRAM_PIXELS];

// Packet collection.
extern uint32_t gp0_cmd_buf[16];
extern int32_t gp0_words_needed, gp0_words_collected;
extern uint32_t gp0_cmd_source_addr, gp0_next_source_addr;

// Poly-lines.
extern uint16_t polyline_color, polyline_prev_c;
extern int32_t polyline_prev_x, polyline_prev_y;
extern int32_t polyline_semi_trans, polyline_has_prev;

// Counters (never reset).
extern uint64_t gp0_write_count, gp0_draw_count;
extern uint32_t gp0_opcode_count[256];
extern uint64_t gp0_nop_count, gp0_fill_count, gp0_env_count, gp0_copy_count;

// Drawing-offset Y statistics of the frame (E5), rolled over at VBlank.
extern int32_t g_doff_min_this, g_doff_max_this, g_doff_cnt_this;
// Frame of the last packet and whether its 3D phase (shaded polygons) began.
extern int32_t s_bg_phase_frame, s_bg_phase_over;

// Debug capture of shaded quads (points after the drawing offset, colours of
// words 0, 2, 4, 6), armed by the diagnostics.
struct GpuShadedQuadCapture {
    int32_t x[4], y[4];
    uint32_t color[4];
};
enum : int32_t { GPU_SQ_CAP_MAX = 32 };
extern int32_t sq_cap_armed, sq_cap_count;
extern GpuShadedQuadCapture sq_cap_buf[GPU_SQ_CAP_MAX];

// Perspective texture correction: switch and counters (prepared, weighted,
// switched off, no source address, missing depth).
extern int32_t s_texture_correction_enabled;
extern uint64_t s_texcorr[5];

// Framebuffer X bases seen by GP1(05), oldest first (native-wide surfaces).
extern int32_t ws_fb_base[4];
extern int32_t ws_fb_n;

// 24-bit display support.
extern int32_t s_d24_upload_x1, s_d24_present_hold, s_d24_prev_disp_h;

extern int32_t gpustat_poll_count;
extern uint64_t g_pollhack_vblank_count;

// Split-screen statistics and the native-4:3 gate's video-frame cache, reset here.
struct GpuSplitTrace {
    uint8_t left_drawn;
    uint8_t right_drawn;
    uint16_t display_w;
    uint16_t display_h;
};
extern GpuSplitTrace split_trace_this, split_trace_last;
extern uint16_t split_recent_display_w, split_recent_display_h;
extern uint8_t split_recent_left_age, split_recent_right_age;
extern int32_t s_ws_fmv_frame_cache, s_ws_fmv_cached;

// Drawing-offset Y statistics of GP0(E5), this frame and the last frame with any.
extern int32_t g_doff_cnt_this, g_doff_min_this, g_doff_max_this;
extern int32_t g_doff_cnt_last, g_doff_min_last, g_doff_max_last;

// Ordering-table rank of the packet being submitted (0xFFFF = none).
extern uint16_t gp0_ot_rank;

// The 15-bit form of a 24-bit colour word.
static inline uint16_t gpu_color24_to_15(uint32_t c) {
    return static_cast<uint16_t>(((c >> 3) & 0x1Fu) | (((c >> 11) & 0x1Fu) << 5) | (((c >> 19) & 0x1Fu) << 10));
}

// GP0 command interpreter: runs the packet in gp0_cmd_buf[0 .. gp0_words_needed).
void gp0_execute_command();
// Ends a CPU -> VRAM transfer (hands the rectangle to the backend).
void gp0_commit_cpu_to_vram();
