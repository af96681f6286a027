// GL_BACKEND: the OpenGL renderer table. Each operation keeps the software
// rasterizer's state in step and runs the software drawing too while the CPU
// copy is authoritative or GL rasterization is off.
#include <algorithm>

#include "gpu/gpu_render.h"
#include "gpu/sw_renderer.h"
#include "video/gl_backend.h"
#include "video/gl_backend_ops.h"
#include "video/gl_internal.h"
#include "video/gl_textured.h"
#include "video/gl_wide.h"

namespace {

// The software drawing runs when it owns the CPU copy; false when GL is off
// and the operation is done.
bool software_first() { return g_glr.cpu_auth_dual || !gl_active(); }

// Precise corners and perspective weights belong to one triangle. The triangle operations drop
// them at the end, drawn by GL or not, so the next triangle cannot pick them up.
void clear_latches() {
    g_gld.pc_valid = 0;
    g_gld.pq_valid = 0;
}

// Latched precise corners replace the integer ones completely; without them the integers are used
// as they are.
void positions(const int* xi, const int* yi, float* xs, float* ys) {
    for (int i = 0; i < 3; i++) {
        xs[i] = g_gld.pc_valid ? g_gld.pc_x[i] : static_cast<float>(xi[i]);
        ys[i] = g_gld.pc_valid ? g_gld.pc_y[i] : static_cast<float>(yi[i]);
    }
}

// Common path of the textured triangles and of both halves of a rectangle. With rect_lim the
// limits and coordinates arrive ready-made and u and v may be null; otherwise both are derived
// from the triangle's own u and v.
void textured(const int* x, const int* y, int* u, int* v, const float* col, int texpage, int clut_x, int clut_y,
              int raw, const int* rect_lim, const float* rect_uv) {
    GlTexPrim t{};
    positions(x, y, t.x, t.y);
    if (rect_lim) {
        std::copy(rect_lim, rect_lim + 4, t.lim);
        std::copy(rect_uv, rect_uv + 3, t.u);
        std::copy(rect_uv + 3, rect_uv + 6, t.v);
    } else {
        // The limits for u go to entries 0 and 2, those for v to 1 and 3. The helper gets u and v
        // through writable pointers, so they are copied into the primitive only after these calls.
        gl_tri_uv_limits(x, y, u, &t.lim[0], &t.lim[2]);
        gl_tri_uv_limits(x, y, v, &t.lim[1], &t.lim[3]);
        for (int i = 0; i < 3; i++) {
            t.u[i] = static_cast<float>(u[i]);
            t.v[i] = static_cast<float>(v[i]);
        }
    }
    std::copy(col, col + 9, t.col);
    t.texpage = texpage;
    t.clut_x = clut_x;
    t.clut_y = clut_y;
    t.raw = raw;
    // Modes 0 to 3 select a blend; -1 stands for semi-transparency off.
    t.mode = g_gld.semi_en ? g_gld.semi_mode : -1;
    gpu_textured_triangle(t);
}

// Gives all three corners the same colour, three floats per corner. The start value 128 becomes
// 128 / 255, about 0.502, not 1.
void modulation(float* col) {
    for (int i = 0; i < 3; i++) {
        col[i * 3] = static_cast<float>(g_gld.mod_r) / 255.0f;
        col[i * 3 + 1] = static_cast<float>(g_gld.mod_g) / 255.0f;
        col[i * 3 + 2] = static_cast<float>(g_gld.mod_b) / 255.0f;
    }
}

void textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                   int texpage) {
    int lim[4];
    float uv[4];
    gl_rect_uv(u0, v0, u1, v1, lim, uv);
    float col[9];
    modulation(col);
    // Two triangles (x, y), (x+w, y), (x, y+h) and (x+w, y), (x, y+h), (x+w, y+h).
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    // Three u values, then three v values, in corner order: uv[0] and uv[2] are u at the left and
    // right, uv[1] and uv[3] are v at the top and bottom.
    const float ta[6] = {uv[0], uv[2], uv[0], uv[1], uv[1], uv[3]};
    const float tb[6] = {uv[2], uv[0], uv[2], uv[1], uv[3], uv[3]};
    // A rectangle must use its own corners, so the precise latch is off for both halves. It is put
    // back afterwards because it was set for a triangle still to come.
    const int saved = g_gld.pc_valid;
    g_gld.pc_valid = 0;
    textured(xa, ya, nullptr, nullptr, col, texpage, clut_x, clut_y, g_gld.mod_raw, lim, ta);
    textured(xb, yb, nullptr, nullptr, col, texpage, clut_x, clut_y, g_gld.mod_raw, lim, tb);
    g_gld.pc_valid = saved;
}

}  // namespace

void glb_init(uint16_t* vram) {
    g_glr.vram = vram;
    sw_renderer_init(vram);
    g_gld = GlDrawState{};
    // The state was just zeroed, and a modulation of 0 would turn textures black before the first
    // colour is set.
    g_gld.mod_r = g_gld.mod_g = g_gld.mod_b = 128;
    // Area corners are inclusive, so this covers the whole 1024 by 512 VRAM.
    g_gld.area_x2 = 1023;
    g_gld.area_y2 = 511;
}

void glb_set_scale(int s) {
    // Only the request is stored, limited to 1..4 (0 becomes 1, 6 becomes 4). glb_scale reports
    // the scale in use, which can differ from it. The software rasterizer stays at scale 1.
    g_glr.req_scale = s < 1 ? 1 : std::min(s, 4);
    sw_renderer_set_scale(1);
}

int glb_scale() { return g_glr.scale; }

void glb_set_texture_filter(int on) {
    g_gld.tex_filter = on ? 1 : 0;
    sw_set_texture_filter(on);
}

int glb_texture_filter() { return g_gld.tex_filter; }

void glb_set_semi_transparency(int enabled, int mode) {
    g_gld.semi_en = enabled ? 1 : 0;
    // Only the low two bits count, so the mode is 0..3 even for stray higher bits.
    g_gld.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

void glb_set_mask_bits(int set, int check) {
    const int was_check = g_gld.mask_check;
    // Queued primitives keep the check they were drawn under.
    if ((check != 0) != (was_check != 0)) flush_batches();
    g_gld.mask_set = set ? 1 : 0;
    g_gld.mask_check = check ? 1 : 0;
    // Turning the check on needs a stencil that matches VRAM. Waiting CPU uploads go first, as
    // they write stencil bits too; the full rebuild follows only when the stencil is not valid.
    if (check && !was_check && gl_active()) {
        gl_bind_context();
        flush_cpu_upload();
        if (!g_glr.stencil_valid) {
            rebuild_target_stencil();
            g_glr.stencil_valid = 1;
        }
    }
    sw_set_mask_bits(set, check);
}

void glb_set_texture_window(uint32_t word) {
    // Four fields of five bits, lowest first: the word 0x443 gives mask x 3, mask y 2, offset x 1
    // and offset y 0.
    g_gld.tw_mask_x = static_cast<int>(word & 31u);
    g_gld.tw_mask_y = static_cast<int>((word >> 5) & 31u);
    g_gld.tw_off_x = static_cast<int>((word >> 10) & 31u);
    g_gld.tw_off_y = static_cast<int>((word >> 15) & 31u);
    sw_set_texture_window(word);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
    g_gld.mod_r = r & 255;
    g_gld.mod_g = g & 255;
    g_gld.mod_b = b & 255;
    g_gld.mod_raw = raw ? 1 : 0;
    sw_set_color_modulation(r, g, b, raw);
}

void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; i++) {
        // The corners are 16.16 fixed point: 0x18000 becomes 1.5. They are stored even when valid
        // is 0, but positions() then ignores them.
        g_gld.pc_x[i] = static_cast<float>(xs[i]) / 65536.0f;
        g_gld.pc_y[i] = static_cast<float>(ys[i]) / 65536.0f;
    }
    g_gld.pc_valid = valid ? 1 : 0;
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    g_gld.pq[0] = q0;
    g_gld.pq[1] = q1;
    g_gld.pq[2] = q2;
    // One zero, negative or NaN weight turns the perspective off for the whole triangle on the GL
    // side. The software rasterizer gets the caller's values unchanged.
    g_gld.pq_valid = valid != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    sw_set_perspective_triangle(valid, q0, q1, q2);
}

void glb_fill_rect(int x, int y, int w, int h, uint16_t color) {
    // The software call comes before the size test, so it also receives empty rectangles, while
    // the GL part skips them.
    if (software_first()) sw_fill_rect(x, y, w, h, color);
    if (!gl_active() || w < 1 || h < 1) return;
    gl_bind_context();
    gl_fill(x, y, w, h, color);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    // The software copy runs only when it owns the CPU words or GL is off; otherwise the GL copy
    // alone does the work.
    if (software_first()) sw_copy_rect(sx, sy, dx, dy, w, h);
    if (!gl_active() || w < 1 || h < 1) return;
    gl_bind_context();
    gl_copy(sx, sy, dx, dy, w, h);
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color) {
    // Equal corner colours are recognised again in the shaded version, which then picks the flat
    // software routine.
    glb_draw_gouraud_triangle(x0, y0, color, x1, y1, color, x2, y2, color);
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    if (software_first()) {
        if (c0 == c1 && c1 == c2) sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c0);
        else sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    }
    if (gl_active()) {
        gl_bind_context();
        const int xi[3] = {x0, x1, x2}, yi[3] = {y0, y1, y2};
        // Four colour floats per corner, so corner i starts at cols + 4 * i.
        float xs[3], ys[3], cols[12];
        positions(xi, yi, xs, ys);
        gl_color15(c0, cols);
        gl_color15(c1, cols + 4);
        gl_color15(c2, cols + 8);
        gl_geo_triangle(xs, ys, cols);
    }
    // Outside the GL branch on purpose: latches set while GL is inactive must not last until it is
    // active again.
    clear_latches();
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (software_first()) sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                                    texpage);
    if (gl_active()) {
        gl_bind_context();
        const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
        int u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
        float col[9];
        // This form has no colours of its own and takes the current modulation colour and raw
        // flag.
        modulation(col);
        textured(x, y, u, v, col, texpage, clut_x, clut_y, g_gld.mod_raw, nullptr, nullptr);
    }
    clear_latches();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t texpage, int raw) {
    if (software_first())
        sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                         texpage, raw);
    if (gl_active()) {
        gl_bind_context();
        const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
        int u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
        const uint32_t c[3] = {c0, c1, c2};
        float col[9];
        // Red is the lowest byte, then green, then blue: 0x804020 gives 32, 64 and 128, each
        // divided by 255. The modulation state plays no part here.
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++) col[i * 3 + k] = static_cast<float>((c[i] >> (8 * k)) & 255u) / 255.0f;
        textured(x, y, u, v, col, texpage, clut_x, clut_y, raw, nullptr, nullptr);
    }
    clear_latches();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t color) {
    if (software_first()) sw_draw_flat_rect(x, y, w, h, color);
    if (!gl_active() || w < 1 || h < 1) return;
    gl_bind_context();
    float cols[12];
    for (int i = 0; i < 3; i++) gl_color15(color, cols + i * 4);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y), fx2 = static_cast<float>(x + w),
                fy2 = static_cast<float>(y + h);
    const float xa[3] = {fx, fx2, fx}, ya[3] = {fy, fy, fy2};
    const float xb[3] = {fx2, fx, fx2}, yb[3] = {fy, fy2, fy2};
    const int saved = g_gld.pc_valid;
    g_gld.pc_valid = 0;
    // Asked before the triangles are queued; the answer decides whether the band call follows
    // them. Keep the two calls around the pair.
    const int full_width = wide_full_width_begin(x, w);
    gl_geo_triangle(xa, ya, cols);
    gl_geo_triangle(xb, yb, cols);
    if (full_width) wide_full_width_band(y, h, color);
    g_gld.pc_valid = saved;
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage) {
    if (software_first()) sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (!gl_active() || w < 1 || h < 1) return;
    gl_bind_context();
    // One texel per pixel: u 8 with width 16 runs from 8 to 24.
    textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t texpage) {
    if (software_first()) sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (!gl_active() || w < 1 || h < 1) return;
    gl_bind_context();
    // The texture span is given apart from the size, so the picture is stretched or shrunk to w by
    // h.
    textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t color) {
    glb_draw_shaded_line(x0, y0, color, x1, y1, color);
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (software_first()) {
        // A line of one colour takes the plain software routine; the GL path passes both colour
        // words on either way.
        if (c0 == c1) sw_draw_line(x0, y0, x1, y1, c0);
        else sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    }
    if (!gl_active()) return;
    gl_bind_context();
    const float xs[2] = {static_cast<float>(x0), static_cast<float>(x1)};
    const float ys[2] = {static_cast<float>(y0), static_cast<float>(y1)};
    gl_geo_line(xs, ys, c0, c1);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    // Primitives already queued belong to the old area and must be drawn before it changes.
    flush_batches();
    sw_set_draw_area(x1, y1, x2, y2);
    // The area is kept inside VRAM, as the software rasterizer keeps it.
    sw_get_draw_area(&g_gld.area_x1, &g_gld.area_y1, &g_gld.area_x2, &g_gld.area_y2);
}

void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { sw_get_draw_area(x1, y1, x2, y2); }

void glb_set_draw_offset(int x, int y) {
    // Queued primitives are drawn before the offset changes; the offset itself goes to the
    // software rasterizer and is not kept in g_gld.
    flush_batches();
    sw_set_draw_offset(x, y);
}

// Filled by position, so the order must match the fields of GpuRendererBackend. Neighbours with
// equal signatures, such as the two display renderers, would swap without a compile error. The
// extern gives the constant external linkage.
extern const GpuRendererBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
};

const GpuRendererBackend* gl_backend_get() { return &GL_BACKEND; }
