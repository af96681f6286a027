// The renderer backend: one constant table of drawing, VRAM, readout and
// wide-surface operations, selected once at start-up. Everything else calls the
// gr_ forwarders below, never a table directly.
//
// Coordinates are native VRAM pixels with the drawing offset already added;
// colours are 15-bit VRAM pixels (bit 15 = mask) unless noted. A texture page
// word uses the GPUSTAT layout (bits 0-3 page X / 64, bit 4 page Y / 256,
// bits 5-6 semi-transparency, bits 7-8 colour depth).
#pragma once
#include <cstdint>

struct GpuRendererBackend {
    const char* name;
    void (*init)(uint16_t* vram);
    void (*set_scale)(int scale);
    int (*scale)();
    void (*set_texture_filter)(int on);
    int (*texture_filter)();
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_mask, int check_mask);
    void (*set_texture_window)(uint32_t raw);
    void (*set_color_modulation)(int r, int g, int b, int raw);
    void (*set_precise_triangle)(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2);  // optional
    void (*set_perspective_triangle)(int valid, float q0, float q1, float q2);  // optional
    void (*fill_rect)(int x, int y, int w, int h, uint16_t color);
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                  uint16_t c2);
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                   int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
    // Colours are 24-bit words (red bits 0-7, green 8-15, blue 16-23); raw = 1:
    // the vertex colours do not modulate the texture.
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                          int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                          uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t color);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage);
    // Texture span u_start..u_end, v_start..v_end, ends exclusive.
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u_start, int v_start, int u_end,
                                      int v_end, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t color);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    // Readout as 0xFFRRGGBB; stride in bytes; result = pixels written.
    int (*render_display)(uint32_t* dst, int stride, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t* dst, int stride, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, uint16_t pixel);
    uint16_t (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* src);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* dst);
    void (*set_draw_area)(int left, int top, int right, int bottom);
    void (*get_draw_area)(int* left, int* top, int* right, int* bottom);
    void (*set_draw_offset)(int x, int y);
    // Wide surfaces for native-wide output; all optional.
    void (*wide_configure)(int width, int margin);
    void (*wide_set_target)(int x_base);
    void (*wide_disable_target)();
    void (*wide_clear)(int x_base, int y, int h, uint16_t color);
    void (*wide_clear_margins)(int x_base, int y, int h, uint16_t color, int sides);
    int (*render_wide_display)(uint32_t* dst, int stride, int x_base, int y, int h);
    int (*wide_dump_full)(uint32_t* dst, int capacity, int* width, int* height, int x_base);
};

enum GpuRendererKind : int { GR_SOFTWARE = 0, GR_OPENGL = 1, GR_VULKAN = 2 };

extern const GpuRendererBackend SW_BACKEND;

// Selects the table for kind (software, OpenGL, Vulkan); unavailable kinds fall
// back to software with a log line.
void gr_set_backend(int kind);
// Where the hardware renderers' tables come from: the video side's getters,
// given by the wiring (null: that kind is unavailable).
typedef const GpuRendererBackend* (*GrBackendSource)();
void gr_set_backend_sources(GrBackendSource gl, GrBackendSource vk);

// Backdrop stretching in native-wide output, which the video side sets: on
// (nonzero, initially 1) and the factor in percent (0 or less: wide width /
// displayed width).
extern int32_t g_ws_bd_stretch_on;
extern int32_t g_ws_bd_stretch_pct;
// How the OpenGL renderer picks backdrop primitives: by the GPU core's phase
// classifier (nonzero, initially 1), else by an x range that may exceed the
// canonical frame by the threshold (initially 24 pixels).
extern int32_t g_ws_bd_phase_mode;
extern int32_t g_ws_bd_phase_thresh;
// The kind in effect after the last selection.
int gr_backend();
// 1 when the current table can present wide surfaces.
int gr_wide_supported();
// Installs a table directly (test harnesses and tools); the effective kind is
// left as it is. Null restores the software table.
void gr_use_table(const GpuRendererBackend* table);
const GpuRendererBackend* gr_current_table();

void gr_init(uint16_t* vram);
void gr_set_scale(int scale);
int gr_scale();
void gr_set_texture_filter(int on);
int gr_texture_filter();
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask, int check_mask);
void gr_set_texture_window(uint32_t raw);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2);
void gr_fill_rect(int x, int y, int w, int h, uint16_t color);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u_start, int v_start, int u_end, int v_end,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t* dst, int stride, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* dst, int stride, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint16_t pixel);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(int* left, int* top, int* right, int* bottom);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int margin);
void gr_wide_set_target(int x_base);
void gr_wide_disable_target();
void gr_wide_clear(int x_base, int y, int h, uint16_t color);
void gr_wide_clear_margins(int x_base, int y, int h, uint16_t color, int sides);
int gr_render_wide_display(uint32_t* dst, int stride, int x_base, int y, int h);
int gr_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int x_base);
