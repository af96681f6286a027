// The OpenGL renderer as the start-up, the host frame and diagnostics see it:
// context life, the CPU/GPU copy authority, and the readers of its rings.
#pragma once
#include <cstdint>

#include "video/gl_presenter.h"  // GlUploadDiag

struct SDL_Window;

// Core-profile 3.3 attributes, set before the window and its context are made.
void gl_renderer_window_attributes();
// 1 when the context and the whole pipeline are ready; 0 leaves no context.
int gl_renderer_init_context(SDL_Window* window);
void gl_renderer_shutdown();
// 1 while GL rasterization runs.
int gl_renderer_active();

void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual();
// Brings the CPU copy up to date with GL drawing (under the authority rules).
void gl_renderer_sync_cpu();
// Pushes queued CPU writes into the GPU copy.
void gl_renderer_flush_cpu_uploads();
// Re-uploads the whole CPU copy after a state load.
void gl_renderer_restage_vram_after_savestate();

// The presenter's side: 16 x 16 VRAM blocks changed since last presented, one
// 64-bit word per band of 16 rows.
void gl_present_dirty_set_all();
const uint64_t* gl_present_dirty_bits();
void gl_present_dirty_clear();

// ---- the presenter
// A VRAM rectangle (native pixels) from the high-resolution target.
void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
// Rows y..y+h-1 of the wide target of base_x; 0 when there is none.
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int linear);
// A w x h image of 32-bit ARGB pixels, rows top first; a positive crop < w
// shows only the left crop columns.
void gl_renderer_present(const uint32_t* pixels, int w, int h, int linear, int force_4_3, int crop);
void gl_renderer_present_blank();
// 1 when a held frame was presented again.
int gl_renderer_present_hold_last();
// The next eight presents are never skipped; the held frame is forgotten.
void gl_renderer_invalidate_present();
// 4:3 when either term is not positive.
void gl_renderer_set_display_aspect(int num, int den);
// Strength is clamped to 0..1; returns the switch.
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* out_strength);
// 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic; others are ignored.
void gl_renderer_set_fmv_filter(int mode);
void gl_renderer_set_swap_interval(int interval);
// An empty image removes the bezel (1); 0 without GL rasterization.
int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h);
int gl_renderer_has_bezel();
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast();
void gl_renderer_set_ws_ablate(int mode);
int gl_renderer_get_ws_ablate();
// Published at every present: the last frame's backdrop stretches and marked
// primitives, whether a wide target was current, its base, the wide width
// and the margin.
extern uint64_t g_bdg_applied, g_bdg_prims;
extern int g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;

// ---- frame interpolation at the display's rate
void gl_renderer_set_interpolation(int enabled, double host_hz, double target_hz, double source_hz, int blend_mode);
void gl_renderer_set_interpolation_suspended(int suspended);
int gl_renderer_interpolation_owns_cadence();
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz, double* target_hz,
                                    uint64_t* swaps);

// ---- the presenter's probe
struct GlPresentProbeRecord {
    uint32_t frame;  // low 32 bits of the host frame number
    uint32_t ms;     // SDL milliseconds
    uint8_t kind;    // 0 vram, 1 wide, 2 cpu, 3 blank, 4 interp
    uint8_t back_rgb[3];
    uint16_t gl_error;
    int16_t src[4];  // x, y, w, h
    int16_t vp[4];
    uint8_t target_rgb[3];
    uint8_t target_sampled;
};
void gl_renderer_present_probe_reset();
void gl_renderer_present_probe_take(uint64_t* out_skips, uint64_t* out_swaps, uint64_t* out_dirty_marks,
                                    int* out_force_remaining);
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
uint64_t gl_renderer_pres_total();
int gl_renderer_pres_get(uint64_t seq, GlPresentProbeRecord* out);

// ---- diagnostics readers
void gl_renderer_runtime_diag(uint64_t out[GL_UPLOAD_DIAG_COUNT]);
struct GlCoherenceEvent {
    uint32_t frame;  // low 32 bits of the host frame number
    uint8_t kind;    // 1 flush .. 11 diff
    int16_t x1, y1, x2, y2;
};
static_assert(sizeof(GlCoherenceEvent) == 16, "coherence events are 16 bytes");

uint64_t gl_renderer_coh_total();
int gl_renderer_coh_get(uint64_t seq, GlCoherenceEvent* out);
// Textured batches flushed, then flush reasons 0..6.
void gl_renderer_batch_diag(uint64_t out[8]);
// Primitives since start; *out_fraction = the textured share (0 when none).
uint64_t gl_renderer_perf_prim_split(double* out_fraction);
// Frame timing over the frames kept (about the last 1024 VRAM or wide
// presents); times in milliseconds, the rest per frame.
struct GlPerfAggregate {
    double n, total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg, scene_gpu_ms_avg, scene_gpu_ms_max,
        present_gpu_ms_avg, present_gpu_ms_max, prims_avg, mirror_gpu_ms_avg, mirror_gpu_ms_max, mirror_passes_avg,
        cpu_flush_ms_avg, cpu_wide_ms_avg, batches_avg, wide_sets_avg, fbo_creates_avg;
};
// selector -1 all frames, 1 wide frames, 0 4:3 frames. Returns the frames
// aggregated: 0 before the first, or without GL timer queries.
int gl_renderer_perf_aggregate(int selector, GlPerfAggregate* out);
// GL-dirty flag; pending uploads (count, min x1, min y1, max x2, max y2);
// pack rectangle (valid, x1, y1, x2, y2).
void gl_renderer_diag(int* gpu_dirty, int pending[5], int pack[5]);
// Native words of a rectangle of the GPU copy; 0 when refused.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
// Compares the GPU copy with the CPU copy; see the implementation.
int gl_renderer_vram_diff(int* out_count, int out_bbox[4], int out_samples_xy[16], uint32_t out_values[8]);
