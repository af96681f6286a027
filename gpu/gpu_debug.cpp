// Packet statistics, small queries for the debug server, and the switch of
// perspective texture correction with the precise-geometry re-derivation.
#include "gpu/gpu_debug.h"

#include "core/gte_precision.h"
#include "core/pgxp.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"
#include "gpu/sw_renderer.h"

// Answers the debug server's questions by copying out counters and registers that other GPU code
// maintains, and switches perspective texture correction. Most functions just read; the
// shaded-quad capture is armed, filled by the quad code and then collected, in that order.
// Changing texture correction also re-decides whether precise geometry has to run.
uint64_t gpu_get_gp0_count() { return gp0_write_count; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
    *nop = gp0_nop_count;
    *fill = gp0_fill_count;
    *draw = gp0_draw_count;
    *env = gp0_env_count;
    *copy = gp0_copy_count;
}

// The mask maps any argument onto a command byte, so the index stays within 0 to 255.
uint32_t gpu_get_opcode_count(int op) { return gp0_opcode_count[op & 0xFF]; }

void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1_out, int* hres2_out) {
    if (x1) *x1 = h_display_x1;
    if (x2) *x2 = h_display_x2;
    if (y1) *y1 = v_display_y1;
    if (y2) *y2 = v_display_y2;
    if (hres1_out) *hres1_out = hres1;
    if (hres2_out) *hres2_out = hres2;
}

void gpu_get_draw_area(GpuDrawAreaInfo* out) {
    *out = GpuDrawAreaInfo{draw_area_left, draw_area_top, draw_area_right, draw_area_bottom, draw_offset_x,
                           draw_offset_y};
}

uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    // The coordinates are unsigned, so a negative value converted by the caller becomes huge and
    // yields 0.
    return x < GPU_VRAM_W && y < GPU_VRAM_H ? gr_vram_read(static_cast<int>(x), static_cast<int>(y)) : 0;
}

void gpu_arm_shaded_quad_capture() {
    sq_cap_armed = 1;
    sq_cap_count = 0;
}

int gpu_get_shaded_quad_capture(const int32_t** out) {
    static_assert(sizeof(GpuShadedQuadCapture) == 12 * sizeof(int32_t));
    // Disarmed before the buffer is handed out, so no quad overwrites it while the caller reads.
    // The pointer refers to the live array, which the next capture reuses.
    sq_cap_armed = 0;
    *out = reinterpret_cast<const int32_t*>(sq_cap_buf);
    return sq_cap_count;
}

void gpu_texture_correction_set(int on) {
    s_texture_correction_enabled = on ? 1 : 0;
    gpu_pgxp_rederive_enable();
}

// Precise geometry runs while texture correction, geometry correction or the
// widescreen precise NCLIP needs it.
void gpu_pgxp_rederive_enable() {
    if (s_texture_correction_enabled) pgxp_set_enabled(1);
    else pgxp_set_enabled(gte_geometry_correction_enabled() || ws_precise_nclip_cfg);
}

int gpu_texture_correction_enabled() { return s_texture_correction_enabled; }
uint32_t gpu_texture_correction_hits() { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t* prepared, uint64_t* weighted, uint64_t* off, uint64_t* no_source,
                                  uint64_t* no_depth) {
    // The order has to match the indices of s_texcorr.
    uint64_t* outs[5] = {prepared, weighted, off, no_source, no_depth};
    for (int i = 0; i < 5; i++)
        if (outs[i]) *outs[i] = s_texcorr[i];
}
