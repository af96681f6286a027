// Software rasterizer state, setters, scale and its backend table.
#include <cstdlib>

#include "gpu/gpu_render.h"
#include "gpu/sw_renderer.h"

// Holds the rasterizer's settings as globals that the drawing code reads directly, together with
// the setters that mask, clamp or narrow values before storing them. sw_renderer_init supplies the
// VRAM pointer and must run before any drawing, while sw_renderer_set_scale owns the
// high-resolution copy. The table at the end offers the setters and the drawing functions to
// callers as one backend.
uint16_t* g_vram = nullptr;
int32_t g_scale = 1;
uint16_t* g_hr = nullptr;
int32_t g_hr_w = 1024, g_hr_h = 512;
int32_t g_texture_filter = 0;
int32_t g_raw_texture = 0;
uint8_t g_mod_r = 0, g_mod_g = 0, g_mod_b = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
int32_t g_mask_set_bit = 0, g_mask_check_bit = 0;
int32_t g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
int32_t g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 0, g_clip_y2 = 0;
int32_t g_precise_valid = 0;
int32_t g_precise_x16[3], g_precise_y16[3];
int32_t g_perspective_valid = 0;
float g_perspective_q[3];
uint32_t g_perspective_triangles = 0;
// The full 0-255 range, which leaves wrapped coordinates unchanged.
int32_t g_uv_lim[4] = {0, 0, 255, 255};

// Resets drawing state only: the scale, the high-resolution copy and the wide surfaces are left
// alone.
void sw_renderer_init(uint16_t* vram) {
    g_vram = vram;
    g_clip_x1 = 0;
    g_clip_y1 = 0;
    g_clip_x2 = 1023;
    g_clip_y2 = 511;
    g_semi_trans_enabled = 0;
    g_semi_trans_mode = 0;
    g_mask_set_bit = 0;
    g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    // The 5-bit form in which sw_set_color_modulation stores an 8-bit level of 128.
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    g_texture_filter = 0;
    g_uv_lim[0] = g_uv_lim[1] = 0;
    g_uv_lim[2] = g_uv_lim[3] = 255;
}

void sw_renderer_set_scale(int scale) {
    std::free(g_hr);
    g_hr = nullptr;
    // Wide surfaces are sized by the scale, so they cannot outlive a change of it.
    sw_wide_free_all();
    const int s = scale < 1 ? 1 : scale > SW_MAX_SCALE ? SW_MAX_SCALE : scale;
    g_scale = s;
    g_hr_w = 1024;
    g_hr_h = 512;
    if (s == 1) return;
    // The new copy starts zeroed and is not filled from VRAM here, even if the scale is unchanged.
    // At scale 4 it takes 4096 x 2048 x 2 bytes, or 16 MiB.
    g_hr = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(1024 * s) * static_cast<size_t>(512 * s), 2));
    // Without memory the scale falls back to 1; g_hr stays null, so sw_target_hires reports no
    // target.
    if (!g_hr) {
        g_scale = 1;
        return;
    }
    g_hr_w = 1024 * s;
    g_hr_h = 512 * s;
}

int sw_renderer_scale() { return g_scale; }
void sw_set_texture_filter(int on) { g_texture_filter = on ? 1 : 0; }
int sw_texture_filter() { return g_texture_filter; }

void sw_set_semi_transparency(int enabled, int mode) {
    g_semi_trans_enabled = enabled;
    g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set_mask, int check_mask) {
    g_mask_set_bit = set_mask;
    g_mask_check_bit = check_mask;
}

void sw_set_texture_window(uint32_t raw) {
    // Four 5-bit fields in units of 8 texels, multiplied out in sw_texture_setup. A raw value of
    // 0x421 gives a mask of 1 on both axes and an x offset of 1.
    g_tw_mask_x = static_cast<uint8_t>(raw & 31u);
    g_tw_mask_y = static_cast<uint8_t>((raw >> 5) & 31u);
    g_tw_off_x = static_cast<uint8_t>((raw >> 10) & 31u);
    g_tw_off_y = static_cast<uint8_t>((raw >> 15) & 31u);
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
    // Reduced to 5 bits like the pixel channels: 255 becomes 31, 128 becomes 16 and 7 becomes 0.
    g_mod_r = static_cast<uint8_t>((r & 255) >> 3);
    g_mod_g = static_cast<uint8_t>((g & 255) >> 3);
    g_mod_b = static_cast<uint8_t>((b & 255) >> 3);
    g_raw_texture = raw;
}

void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    g_precise_x16[0] = x0;
    g_precise_y16[0] = y0;
    g_precise_x16[1] = x1;
    g_precise_y16[1] = y1;
    g_precise_x16[2] = x2;
    g_precise_y16[2] = y2;
    // The positions are stored even when invalid, so readers must test this flag first.
    g_precise_valid = valid != 0;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    g_perspective_q[0] = q0;
    g_perspective_q[1] = q1;
    g_perspective_q[2] = q2;
    // All three values must be positive; a NaN fails the comparison too. Only accepted triangles
    // are counted, and sw_renderer_init does not reset the count.
    g_perspective_valid = valid != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    if (g_perspective_valid) g_perspective_triangles++;
}

static inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    // Each bound is clamped on its own and both ends are inclusive. An inverted area stays
    // inverted, and clip_rect then finds every rectangle empty.
    g_clip_x1 = clamp_int(x1, 0, 1023);
    g_clip_y1 = clamp_int(y1, 0, 511);
    g_clip_x2 = clamp_int(x2, 0, 1023);
    g_clip_y2 = clamp_int(y2, 0, 511);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    *x1 = g_clip_x1;
    *y1 = g_clip_y1;
    *x2 = g_clip_x2;
    *y2 = g_clip_y2;
}

void sw_set_draw_offset(int, int) {}
uint32_t sw_perspective_triangle_count() { return g_perspective_triangles; }

// Initialized by position, so the entries must follow the member order of GpuRendererBackend.
// extern is needed because a const object at namespace scope otherwise has internal linkage.
extern const GpuRendererBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
};
