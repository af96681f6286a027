// The OpenGL backend's operations, in the order of the renderer table.
#pragma once
#include <cstdint>

// A forward declaration is enough to name the table; filling it in or calling through it needs the
// full type.
struct GpuRendererBackend;
extern const GpuRendererBackend GL_BACKEND;

// Keeps the pointer, not a copy: the 1024 by 512 words must outlive the renderer's use of them.
void glb_init(uint16_t* vram);
void glb_set_scale(int s);
// The scale in use, not the one last requested.
int glb_scale();
void glb_set_texture_filter(int on);
int glb_texture_filter();
void glb_set_semi_transparency(int enabled, int mode);
// Any non-zero value counts as on, for both flags.
void glb_set_mask_bits(int set, int check);
void glb_set_texture_window(uint32_t word);
// Components are cut to their low byte. A non-zero raw is stored for the textured draws that carry
// no raw flag of their own.
void glb_set_color_modulation(int r, int g, int b, int raw);
// Call before the triangle it describes: it holds for one triangle, and rectangles leave it
// untouched.
void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Lasts for one triangle, like the precise corners.
void glb_set_perspective_triangle(int valid, float q0, float q1, float q2);
// Corner and size, unlike the draw area, which takes two corners; a width or height below 1 draws
// nothing on the GL side.
void glb_fill_rect(int x, int y, int w, int h, uint16_t color);
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2);
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
// Colours are 24-bit with 8 bits per component, not the 15-bit words of the untextured draws, and
// raw comes with the call.
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t texpage, int raw);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage);
// u0, v0 go with the left and top edges, u1, v1 with the right and bottom ones.
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t texpage);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int glb_render_display(uint32_t* out, int stride, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h);
void glb_vram_write(int x, int y, uint16_t value);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
// Both corners are inclusive. Values outside VRAM are brought inside it, so glb_get_draw_area may
// return others than were set.
void glb_set_draw_area(int x1, int y1, int x2, int y2);
void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void glb_set_draw_offset(int x, int y);
void glb_wide_configure(int width, int offset);
void glb_wide_set_target(int base_x);
void glb_wide_disable_target();
void glb_wide_clear(int base_x, int y, int h, uint16_t color);
// sides: bit 0 the left margin, bit 1 the right one.
void glb_wide_clear_margins(int base_x, int y, int h, uint16_t color, int sides);
// Rows y..y+h-1 of the wide target at internal scale as 32-bit ARGB, row i at
// out + i * stride bytes; pixels written, 0 when there is no target.
int glb_render_wide_display(uint32_t* out, int stride, int base_x, int y, int h);
// The whole target (or the rows max_pixels holds), rows packed; pixels written.
int glb_wide_dump_full(uint32_t* out, int max_pixels, int* out_w, int* out_h, int base_x);
