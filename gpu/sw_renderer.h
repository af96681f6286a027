// The software rasterizer: the renderer backend "software". It draws into the
// GPU's VRAM and, in step, into its own high-resolution copy (scale 2-4) and the
// current wide surface. The OpenGL renderer calls these operations directly and
// keeps this state as its CPU copy of VRAM.
#pragma once
#include <cstdint>

// One drawing target; coordinates in target pixels, clip inclusive.
struct RasterTarget {
    uint16_t* pixels;
    int32_t width;  // also the row stride
    int32_t height;
    int32_t pixel_scale;  // target pixels per VRAM pixel
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;
};

enum : int32_t { SW_MAX_SCALE = 4 };

extern uint16_t* g_vram;
extern int32_t g_scale;
extern uint16_t* g_hr;
extern int32_t g_hr_w, g_hr_h;
extern int32_t g_texture_filter;
extern int32_t g_raw_texture;
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
extern int32_t g_mask_set_bit, g_mask_check_bit;
extern int32_t g_semi_trans_enabled, g_semi_trans_mode;
extern int32_t g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int32_t g_precise_valid;
extern int32_t g_precise_x16[3], g_precise_y16[3];
extern int32_t g_perspective_valid;
extern float g_perspective_q[3];
extern uint32_t g_perspective_triangles;
extern int32_t g_uv_lim[4];  // bilinear clamp box: u min, v min, u max, v max

// Wide surfaces (native-wide output): surface width and left margin in native
// pixels, the VRAM X bases of up to four surfaces, the surfaces, and the current
// target with its base (null when none).
enum : int32_t { SW_WIDE_SURFACES = 4 };
extern int32_t g_wide_w, g_wide_off;
extern int32_t g_wide_base[SW_WIDE_SURFACES];
extern uint16_t* g_wide_surf[SW_WIDE_SURFACES];
extern uint16_t* g_wide_cur;
extern int32_t g_wide_cur_base;

// State and setters.
void sw_renderer_init(uint16_t* vram);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale();
void sw_set_texture_filter(int on);
int sw_texture_filter();
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_mask, int check_mask);
void sw_set_texture_window(uint32_t raw);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);
uint32_t sw_perspective_triangle_count();

// Triangles.
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw);

// Rectangles and lines.
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

// VRAM fill, copy, transfers and readout.
void sw_fill_rect(int x, int y, int w, int h, uint16_t color);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t pixel);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
int sw_render_display(uint32_t* dst, int stride, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* dst, int stride, int x, int y, int w, int h);

// Wide surfaces.
void sw_wide_configure(int width, int margin);
void sw_wide_set_target(int x_base);
void sw_wide_disable_target();
void sw_wide_clear(int x_base, int y, int h, uint16_t color);
void sw_wide_clear_margins(int x_base, int y, int h, uint16_t color, int sides);
int sw_render_wide_display(uint32_t* dst, int stride, int x_base, int y, int h);
int sw_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int x_base);

// Frees the wide surfaces and clears the current target (scale changes).
void sw_wide_free_all();
int sw_wide_width();
// Draws one 16 x 16 textured tile into the current wide surface, rows limited
// to the 240-row band from VRAM row row_base; sets the modulation and blending
// state it uses (color 24-bit 0xBBGGRR).
void sw_wide_emit_tile(int row_base, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                       uint32_t color, int semi, int semi_mode, int raw);

// Texel fetch from VRAM (u, v 0-255) and the bilinear filter, with the current
// texture window; texture page in GPUSTAT layout, colour table in VRAM pixels.
uint16_t texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
uint16_t texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
