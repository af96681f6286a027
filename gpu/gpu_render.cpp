// The current renderer table and one forwarder per operation.
#include "gpu/gpu_render.h"

#include <cstdio>


// Sends each drawing, state, VRAM and display call to the renderer table in g_b, which starts as
// the software one. gr_set_backend asks a registered getter for a hardware table and goes back to
// software when there is none, while gr_use_table swaps the table directly. Switching only changes
// the pointer: nothing is initialised and no drawing state is carried over, so whoever switches
// must see to both.
static const GpuRendererBackend* g_b = &SW_BACKEND;
// The kind picked by gr_set_backend. gr_use_table leaves it alone, so it need not describe the
// table in g_b.
static int g_effective = GR_SOFTWARE;
// Getters rather than tables: a hardware renderer is asked for only when its kind is requested.
static GrBackendSource s_gl_source = nullptr;
static GrBackendSource s_vk_source = nullptr;

// Register these before requesting a hardware kind. Setting them does not touch the table already
// in use.
void gr_set_backend_sources(GrBackendSource gl, GrBackendSource vk) {
    s_gl_source = gl;
    s_vk_source = vk;
}

// Makes a hardware renderer current when its getter has one; else logs the fallback.
static bool try_backend(const GpuRendererBackend* table, int kind, const char* label) {
    // On failure g_b and g_effective keep their values; gr_set_backend then sets both to software.
    if (!table) {
        std::printf("vandrel: renderer = %s requested but unavailable \u2014 falling back to software\n", label);
        return false;
    }
    g_b = table;
    g_effective = kind;
    std::printf("vandrel: renderer = %s (%s)\n", label, table->name);
    return true;
}

// A missing getter counts as a null table. After a failed request control falls through both tests
// to the software lines, as it does for an unknown kind.
void gr_set_backend(int kind) {
    if (kind == GR_OPENGL && try_backend(s_gl_source ? s_gl_source() : nullptr, GR_OPENGL, "opengl")) return;
    if (kind == GR_VULKAN && try_backend(s_vk_source ? s_vk_source() : nullptr, GR_VULKAN, "vulkan")) return;
    g_b = &SW_BACKEND;
    g_effective = GR_SOFTWARE;
}

// The outcome of the last gr_set_backend, not the kind asked for: a Vulkan request that fell back
// reads as GR_SOFTWARE.
int gr_backend() { return g_effective; }
// The display slot alone decides this; the other wide operations may still be null in the same
// table.
int gr_wide_supported() { return g_b->render_wide_display ? 1 : 0; }
// Null selects the software table, so g_b is never null and the forwarders need not test it.
void gr_use_table(const GpuRendererBackend* table) { g_b = table ? table : &SW_BACKEND; }
const GpuRendererBackend* gr_current_table() { return g_b; }

// Optional slots (null in a table) do nothing and answer 0.
void gr_init(uint16_t* vram) { g_b->init(vram); }
// Slots called without a test, like this one, are mandatory: a table that leaves one null crashes
// at its first use.
void gr_set_scale(int scale) { g_b->set_scale(scale); }
int gr_scale() { return g_b->scale(); }
void gr_set_texture_filter(int on) { g_b->set_texture_filter(on); }
int gr_texture_filter() { return g_b->texture_filter(); }
// State setters go only to the current table. After a switch the new table has not seen earlier
// values unless they are sent again.
void gr_set_semi_transparency(int enabled, int mode) { g_b->set_semi_transparency(enabled, mode); }
void gr_set_mask_bits(int set_mask, int check_mask) { g_b->set_mask_bits(set_mask, check_mask); }
void gr_set_texture_window(uint32_t raw) { g_b->set_texture_window(raw); }
void gr_set_color_modulation(int r, int g, int b, int raw) { g_b->set_color_modulation(r, g, b, raw); }
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // A renderer without this slot drops the precise corners, and the triangle is still drawn from
    // the integer coordinates of the draw call.
    if (g_b->set_precise_triangle) g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(valid, q0, q1, q2);
}
void gr_fill_rect(int x, int y, int w, int h, uint16_t color) { g_b->fill_rect(x, y, w, h, color); }
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    g_b->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
}
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color) {
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, color);
}
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
}
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw) {
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                       texpage, raw);
}
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color) { g_b->draw_flat_rect(x, y, w, h, color); }
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
}
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u_start, int v_start, int u_end, int v_end,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    g_b->draw_textured_rect_scaled(x, y, w, h, u_start, v_start, u_end, v_end, clut_x, clut_y, texpage);
}
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color) { g_b->draw_line(x0, y0, x1, y1, color); }
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
// The result is the renderer's own and is passed on unchanged, as for the high-resolution variant.
int gr_render_display(uint32_t* dst, int stride, int x, int y, int w, int h) {
    return g_b->render_display(dst, stride, x, y, w, h);
}
int gr_render_display_hires(uint32_t* dst, int stride, int x, int y, int w, int h) {
    return g_b->render_display_hires(dst, stride, x, y, w, h);
}
void gr_vram_write(int x, int y, uint16_t pixel) { g_b->vram_write(x, y, pixel); }
// The upload path tests the mask bit through this call, so it sees the current renderer's pixel
// and not necessarily the one in vram.
uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }
// The source is packed row after row with no gap, w * h pixels, as gp0_commit_cpu_to_vram builds
// it. Coordinates are passed on without wrapping, so a rectangle crossing the VRAM edge is the
// renderer's to split.
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) { g_b->vram_transfer_in(x, y, w, h, src); }
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) { g_b->vram_transfer_out(x, y, w, h, dst); }
void gr_set_draw_area(int left, int top, int right, int bottom) { g_b->set_draw_area(left, top, right, bottom); }
void gr_get_draw_area(int* left, int* top, int* right, int* bottom) { g_b->get_draw_area(left, top, right, bottom); }
void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }
void gr_wide_configure(int width, int margin) {
    // Without this slot the settings are lost, not kept for a later table, so configure again
    // after switching to a renderer that has it.
    if (g_b->wide_configure) g_b->wide_configure(width, margin);
}
void gr_wide_set_target(int x_base) {
    if (g_b->wide_set_target) g_b->wide_set_target(x_base);
}
void gr_wide_disable_target() {
    // Tested separately from wide_set_target, so a table should provide both or neither; with only
    // the setter, a target could not be turned off through here.
    if (g_b->wide_disable_target) g_b->wide_disable_target();
}
void gr_wide_clear(int x_base, int y, int h, uint16_t color) {
    if (g_b->wide_clear) g_b->wide_clear(x_base, y, h, color);
}
void gr_wide_clear_margins(int x_base, int y, int h, uint16_t color, int sides) {
    if (g_b->wide_clear_margins) g_b->wide_clear_margins(x_base, y, h, color, sides);
}
int gr_render_wide_display(uint32_t* dst, int stride, int x_base, int y, int h) {
    // With no slot the answer is 0 and dst is untouched, so the caller must not show the buffer in
    // that case.
    return g_b->render_wide_display ? g_b->render_wide_display(dst, stride, x_base, y, h) : 0;
}
int gr_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int x_base) {
    // With no slot, width and height are not written either; check the result before reading them.
    return g_b->wide_dump_full ? g_b->wide_dump_full(dst, capacity, width, height, x_base) : 0;
}
