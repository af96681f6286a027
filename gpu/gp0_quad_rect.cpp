// Quads and rectangles of the GP0 command interpreter. A quad is two triangles
// unless it can be drawn as one rectangle: a semi-transparent axis-aligned
// monochrome quad (so the diagonal is not blended twice), a monochrome quad
// covering the display, and a textured quad laid out like a sprite.
#include <algorithm>
#include <cstdlib>

#include "gpu/gp0_exec.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"

// Turns GP0 quad and rectangle packets held in gp0_cmd_buf into renderer calls. A quad entry point
// hands exec_quad the word positions of its corners; the quad is decoded, size-checked, moved by
// the widescreen helpers and the drawing offset, then drawn as a rectangle or as two triangles.
// Rectangles take a similar path through Rect, with the offset added last and draw_mono_rect or
// draw_tex_rect at the end. Colour and texture words are read from gp0_cmd_buf again at draw time,
// so the packet must stay unchanged until the handler returns. Blending and colour modulation are
// renderer state and must be set before the draw call that uses them.
int32_t sq_cap_armed = 0, sq_cap_count = 0;
// Filled from entry 0 by exec_quad while armed; once GPU_SQ_CAP_MAX entries are held, further
// shaded quads are still drawn but not recorded.
GpuShadedQuadCapture sq_cap_buf[GPU_SQ_CAP_MAX];

namespace {

struct Quad {
    int kind;  // Gp0TriKind of its triangles
    // Positions of the vertex words in gp0_cmd_buf, not vertex numbers; in textured kinds the
    // texture word follows at idx + 1.
    int idx[4];
    int32_t xs[4], ys[4];
    // Set when triangle 0-1-2 (a) or 2-1-3 (b) is too large; each half is dropped on its own.
    bool skip_a, skip_b;
};

// The limit itself is already too large: with 1024, a span of 1023 passes and 1024 does not.
inline bool span_at_least(int32_t a, int32_t b, int32_t c, int32_t limit) {
    return std::max({a, b, c}) - std::min({a, b, c}) >= limit;
}

inline bool textured_kind(int kind) { return kind == GP0_TRI_TEXTURED || kind == GP0_TRI_SHADED_TEXTURED; }

inline bool squeeze_active() { return ws_xnum != ws_xden && gpu_ws_present_native_43() == 0; }

// Decodes the four points; false when both triangles are over the size limit.
bool decode_quad(Quad* q) {
    for (int i = 0; i < 4; i++) q->xs[i] = gp0_vx(gp0_cmd_buf[q->idx[i]]), q->ys[i] = gp0_vy(gp0_cmd_buf[q->idx[i]]);
    const int32_t *x = q->xs, *y = q->ys;
    // Measured on the packet's own coordinates, before widescreen stretching or the drawing
    // offset, so those steps cannot change which triangles are dropped.
    q->skip_a = span_at_least(x[0], x[1], x[2], 1024) || span_at_least(y[0], y[1], y[2], 512);
    q->skip_b = span_at_least(x[2], x[1], x[3], 1024) || span_at_least(y[2], y[1], y[3], 512);
    return !(q->skip_a && q->skip_b);
}

// A monochrome quad in standard corner order that covers the whole display
// becomes one flat rectangle, blended or not.
bool full_display_quad(const Quad& q) {
    const int32_t *x = q.xs, *y = q.ys;
    // Needs corner 0 top left, 1 top right, 2 bottom left and 3 bottom right; a mirrored or empty
    // quad goes on to the general path. In this layout both triangles have the same spans, so a
    // quad that passed decode_quad has neither half skipped.
    if (!(x[2] == x[0] && x[3] == x[1] && y[1] == y[0] && y[3] == y[2] && x[0] < x[1] && y[0] < y[2])) return false;
    if (!(x[0] <= 0 && x[1] >= ws_disp_w() && y[0] <= 0 && y[2] >= ws_disp_h())) return false;
    int32_t x0 = x[0], w = x[1] - x[0];
    int32_t base = 0;
    const bool split = ws_local_viewport_layout(&base, nullptr, nullptr, nullptr) != 0;
    // Widened by the same amount on both sides so the side margins are covered too: with an offset
    // of 53, x 0 and width 320 become -53 and 426. When ws_local_viewport_layout reports a layout,
    // the quad must also cover the display range moved by base, otherwise it keeps its own width.
    if (gp0_native_wide() && (!split || (base >= x[0] && x[1] >= ws_disp_w() + base))) {
        const int32_t o = ws_nw_offset();
        x0 -= o, w += 2 * o;
    }
    const uint32_t c0 = gp0_cmd_buf[0];
    gr_set_semi_transparency(gp0_semi(c0), semi_transparency);
    gr_draw_flat_rect(x0 + draw_offset_x, y[0] + draw_offset_y, w, y[2] - y[0], gpu_color24_to_15(c0));
    return true;
}

// Shared steps after the kind-specific transforms: HUD shift, offset and the
// early test. False when the quad is dropped.
bool place_quad(Quad* q) {
    if (ws_anchor_addr == 0 && gp0_native_wide()) {
        // One shift is computed from the extent of the whole quad and added to all four corners,
        // so the shape and width stay as they were.
        const int32_t lo = *std::min_element(q->xs, q->xs + 4), hi = *std::max_element(q->xs, q->xs + 4);
        const int32_t s = ws_nw_hud_shift(lo, hi - lo);
        for (int32_t& x : q->xs) x += s;
    }
    // Added after the widescreen steps, which work on coordinates without the offset; the outside
    // test and the drawing code need it included.
    for (int i = 0; i < 4; i++) q->xs[i] += draw_offset_x, q->ys[i] += draw_offset_y;
    return !gp0_box_outside(q->xs, q->ys, 4);
}

void draw_triangles(const Quad& q, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (!q.skip_a) {
        const int idx[3] = {q.idx[0], q.idx[1], q.idx[2]};
        const int32_t xs[3] = {q.xs[0], q.xs[1], q.xs[2]}, ys[3] = {q.ys[0], q.ys[1], q.ys[2]};
        gp0_emit_triangle(q.kind, idx, xs, ys, clut_x, clut_y, texpage);
    }
    if (!q.skip_b) {
        // Corners 2 and 1 come first because the second triangle shares the edge 1-2 with the
        // first. The index list is reordered together with the coordinates, so each corner keeps
        // its own packet words.
        const int idx[3] = {q.idx[2], q.idx[1], q.idx[3]};
        const int32_t xs[3] = {q.xs[2], q.xs[1], q.xs[3]}, ys[3] = {q.ys[2], q.ys[1], q.ys[3]};
        gp0_emit_triangle(q.kind, idx, xs, ys, clut_x, clut_y, texpage);
    }
}

// A textured quad whose points and texture coordinates form an upright
// rectangle is one (possibly scaled or mirrored) textured rectangle.
bool sprite_quad(const Quad& q, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    int32_t u[4], v[4];
    for (int i = 0; i < 4; i++) {
        // The texture word sits right after the vertex word, with u in the low byte and v in the
        // next; the upper half holds the CLUT or texture page.
        const uint32_t t = gp0_cmd_buf[q.idx[i] + 1];
        u[i] = static_cast<int32_t>(t & 0xFFu), v[i] = static_cast<int32_t>((t >> 8) & 0xFFu);
    }
    const int32_t *x = q.xs, *y = q.ys;
    // Positions and texture coordinates must both run along the axes, so a sprite turned by 90
    // degrees fails here and is drawn as triangles.
    if (!(y[0] == y[1] && y[2] == y[3] && x[0] == x[2] && x[1] == x[3] && u[0] == u[2] && u[1] == u[3] &&
          v[0] == v[1] && v[2] == v[3]))
        return false;
    const int32_t w = std::abs(x[1] - x[0]), h = std::abs(y[2] - y[0]);
    if (w == 0 || h == 0) return false;
    // Texture edges are matched to screen edges, which keeps mirroring. With x[0] = 50, x[1] = 10,
    // u[0] = 0 and u[1] = 40, uL is 40 and uR is 0; the difference of -40 does not equal the width
    // of 40, so the scaled call draws it reversed.
    const int32_t uL = x[0] < x[1] ? u[0] : u[1], uR = x[0] < x[1] ? u[1] : u[0];
    const int32_t vT = y[0] < y[2] ? v[0] : v[2], vB = y[0] < y[2] ? v[2] : v[0];
    const int32_t X = std::min(x[0], x[1]), Y = std::min(y[0], y[2]);
    if (uR - uL == w && vB - vT == h) gr_draw_textured_rect(X, Y, w, h, uL, vT, clut_x, clut_y, texpage);
    else gr_draw_textured_rect_scaled(X, Y, w, h, uL, vT, uR, vB, clut_x, clut_y, texpage);
    return true;
}

void exec_quad(int kind, int i0, int i1, int i2, int i3) {
    Quad q{kind, {i0, i1, i2, i3}, {}, {}, false, false};
    const uint32_t c0 = gp0_cmd_buf[0];
    const bool textured = textured_kind(kind);
    // Runs before any test that can return, so a quad that is dropped later has still applied its
    // texture page. The page comes from the second corner's texture word, the CLUT from the first
    // corner's.
    const uint16_t texpage = textured ? gp0_apply_texpage(gp0_cmd_buf[i1 + 1]) : 0;
    const uint16_t clut_x = textured ? gp0_clut_x(gp0_cmd_buf[i0 + 1]) : 0;
    const uint16_t clut_y = textured ? gp0_clut_y(gp0_cmd_buf[i0 + 1]) : 0;
    if (!decode_quad(&q)) return;
    // Must come before the widescreen steps and place_quad, because it compares with the display
    // size and adds the drawing offset itself.
    if (kind == GP0_TRI_FLAT && full_display_quad(q)) return;
    int32_t anchor = 0;
    if (kind == GP0_TRI_TEXTURED && ws_tagged_anchor(&anchor))
        for (int32_t& x : q.xs) x = ws_squash_x(x, anchor);
    if (textured && squeeze_active()) ws_auto_ui_transform_quad(q.xs, q.ys);
    if (kind != GP0_TRI_SHADED_TEXTURED && ws_nw_backdrop && gp0_native_wide())
        ws_nw_backdrop_stretch_quad(q.xs, q.ys);
    if (!place_quad(&q)) return;
    // Recorded after all transforms and the offset, so the entry holds the positions handed to the
    // renderer. Colours are words 0, 2, 4 and 6, each just before its vertex word.
    if (kind == GP0_TRI_SHADED && sq_cap_armed && sq_cap_count < GPU_SQ_CAP_MAX) {
        GpuShadedQuadCapture& e = sq_cap_buf[sq_cap_count++];
        for (int i = 0; i < 4; i++) {
            e.x[i] = q.xs[i], e.y[i] = q.ys[i];
            e.color[i] = gp0_cmd_buf[2 * i] & 0xFFFFFFu;
        }
    }
    if (kind == GP0_TRI_TEXTURED) gr_set_color_modulation(c0 & 0xFF, (c0 >> 8) & 0xFF, (c0 >> 16) & 0xFF, gp0_raw(c0));
    gr_set_semi_transparency(gp0_semi(c0), semi_transparency);

    // Tested on the final coordinates, since the transforms above may have changed the shape.
    // Opaque quads need no such care and go on to draw_triangles.
    if (kind == GP0_TRI_FLAT && gp0_semi(c0) && ws_axis_aligned_quad(q.xs, q.ys)) {
        const int32_t lo_x = *std::min_element(q.xs, q.xs + 4), hi_x = *std::max_element(q.xs, q.xs + 4);
        const int32_t lo_y = *std::min_element(q.ys, q.ys + 4), hi_y = *std::max_element(q.ys, q.ys + 4);
        if (hi_x > lo_x && hi_y > lo_y) {
            gr_draw_flat_rect(lo_x, lo_y, hi_x - lo_x, hi_y - lo_y, gpu_color24_to_15(c0));
            return;
        }
    }
    if (kind == GP0_TRI_TEXTURED && sprite_quad(q, clut_x, clut_y, texpage)) return;
    draw_triangles(q, clut_x, clut_y, texpage);
}

// ---- rectangles ------------------------------------------------------------

struct Rect {
    int32_t x, y, w, h;
    // Kept as the whole word because its upper half also selects the CLUT.
    uint32_t uv;  // texture word (textured kinds)
};

void draw_mono_rect(const Rect& r) {
    const uint32_t c0 = gp0_cmd_buf[0];
    gr_set_semi_transparency(gp0_semi(c0), semi_transparency);
    gr_draw_flat_rect(r.x, r.y, r.w, r.h, gpu_color24_to_15(c0));
}

// A textured rectangle of nominal size n x h drawn w wide (scaled when w != n).
void draw_tex_rect(const Rect& r, int32_t n, bool scaled) {
    const uint32_t c0 = gp0_cmd_buf[0];
    const int u = static_cast<int>(r.uv & 0xFFu), v = static_cast<int>((r.uv >> 8) & 0xFFu);
    gr_set_color_modulation(c0 & 0xFF, (c0 >> 8) & 0xFF, (c0 >> 16) & 0xFF, gp0_raw(c0));
    gr_set_semi_transparency(gp0_semi(c0), semi_transparency);
    // Scaling changes the drawn width but not the texels covered: a 16-wide sprite drawn 12 wide
    // still spans u to u + 16. Rectangle packets carry no texture page, so the current one is
    // used.
    if (scaled)
        gr_draw_textured_rect_scaled(r.x, r.y, r.w, r.h, u, v, u + n, v + r.h, gp0_clut_x(r.uv), gp0_clut_y(r.uv),
                                     gp0_state_texpage());
    else
        gr_draw_textured_rect(r.x, r.y, n, r.h, u, v, gp0_clut_x(r.uv), gp0_clut_y(r.uv), gp0_state_texpage());
}

// Free-size monochrome rectangle (60-63).
void exec_free_mono_rect(Rect r) {
    const uint32_t s = gp0_cmd_buf[2];
    // Oversized values are clamped, not wrapped: a width field of 0x400 gives 1023, and a height
    // field of 0x200 gives 511.
    r.w = (s & 0xFC00u) ? 1023 : static_cast<int32_t>(s & 0xFFFFu);
    r.h = s <= 0x1FFFFFFu ? static_cast<int32_t>(s >> 16) : 511;
    if (gp0_native_wide()) {
        const int32_t dx = ws_disp_x(), dw = ws_disp_w(), dh = ws_disp_h();
        // A rectangle covering the whole display, such as a fade or a clear, is extended into both
        // side margins; smaller ones keep their size.
        if (r.x <= dx && r.x + r.w >= dx + dw && r.y <= 0 && r.y + r.h >= dh) {
            const int32_t o = ws_nw_offset();
            r.x -= o, r.w += 2 * o;
        }
    }
    if (squeeze_active() && r.w > 0) ws_auto_ui_transform_rect(&r.x, r.y, &r.w, r.h);
    if (gp0_native_wide()) r.x += ws_nw_hud_shift(r.x, r.w);
    // Checked after the transforms, which may have changed the width.
    if (r.w <= 0 || r.h == 0) return;
    r.x += draw_offset_x, r.y += draw_offset_y;
    if (gp0_rect_outside(r.x, r.y, r.w, r.h)) return;
    draw_mono_rect(r);
}

}  // namespace

// Holds when the four points occupy the four distinct corners of their bounding box, in whatever
// order they come. A box without width or height gives 0.
int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]) {
    const int32_t lo_x = *std::min_element(xs, xs + 4), hi_x = *std::max_element(xs, xs + 4);
    const int32_t lo_y = *std::min_element(ys, ys + 4), hi_y = *std::max_element(ys, ys + 4);
    if (lo_x == hi_x || lo_y == hi_y) return 0;
    unsigned corners = 0;
    for (int i = 0; i < 4; i++) {
        const bool left = xs[i] == lo_x, top = ys[i] == lo_y;
        if ((!left && xs[i] != hi_x) || (!top && ys[i] != hi_y)) return 0;
        // Bit 0 is top left, 1 top right, 2 bottom left and 3 bottom right. Two points on one
        // corner leave another bit clear, so the mask stays below 15.
        corners |= 1u << ((left ? 0 : 1) + (top ? 0 : 2));
    }
    return corners == 15u ? 1 : 0;
}

// The indices follow the packet layout: word 0 is command and colour, then each corner takes one
// word here, two with a texture or colour word, and three with both.
void gp0_exec_mono_quad() { exec_quad(GP0_TRI_FLAT, 1, 2, 3, 4); }
void gp0_exec_textured_quad() { exec_quad(GP0_TRI_TEXTURED, 1, 3, 5, 7); }
void gp0_exec_shaded_quad() { exec_quad(GP0_TRI_SHADED, 1, 3, 5, 7); }
void gp0_exec_shaded_textured_quad() { exec_quad(GP0_TRI_SHADED_TEXTURED, 1, 4, 7, 10); }

void gp0_exec_textured_rect() {
    Rect r{gp0_vx(gp0_cmd_buf[1]), gp0_vy(gp0_cmd_buf[1]), static_cast<int32_t>(gp0_cmd_buf[3] & 0x3FFu),
           static_cast<int32_t>((gp0_cmd_buf[3] >> 16) & 0x1FFu), gp0_cmd_buf[2]};
    // The nominal width is kept because texture span and HUD shift are based on it, while w2 may
    // come back squashed.
    const int32_t w = r.w;
    int32_t w2 = w;
    if (squeeze_active() && w != 0) ws_squash_textured_rect(&r.x, r.y, &w2, r.h);
    const bool scaled = w2 != w;
    if (gp0_native_wide()) r.x += ws_nw_hud_shift(r.x, w);
    r.w = scaled ? w2 : w;
    if (r.w <= 0 || r.h == 0) return;
    r.x += draw_offset_x, r.y += draw_offset_y;
    if (gp0_rect_outside(r.x, r.y, r.w, r.h)) return;
    draw_tex_rect(r, w, scaled);
}

void gp0_exec_rect(uint32_t cmd) {
    // Bit 2 selects texturing and bits 3-4 the size: 0x64 is textured with a free size, 0x7C is
    // textured 16 x 16.
    const bool textured = (cmd & 4u) != 0;
    const int size_code = static_cast<int>((cmd >> 3) & 3u);
    Rect r{gp0_vx(gp0_cmd_buf[1]), gp0_vy(gp0_cmd_buf[1]), 0, 0, textured ? gp0_cmd_buf[2] : 0u};
    if (size_code == 0) {
        if (textured) return gp0_exec_textured_rect();
        return exec_free_mono_rect(r);
    }
    static const int32_t k_size[4] = {0, 1, 8, 16};
    const int32_t n = k_size[size_code];
    // Stays 0 when no squeeze is active, which the scaled test below takes as "draw at nominal
    // size".
    int32_t drawn = 0;
    if (squeeze_active()) drawn = ws_sprt_fixed_transform(&r.x, r.y, n);
    // The 1x1 kinds ignore a squashed width.
    const bool scaled = n > 1 && drawn != 0 && drawn != n;
    r.w = scaled ? drawn : n;
    r.h = n;
    // The textured 1x1 kind gets neither the HUD shift nor the early test, and the untextured
    // 16x16 kind gets the shift but not the test.
    const bool hud_shift = !(textured && n == 1);
    const bool early_test = !(n == 1 && textured) && !(n == 16 && !textured);
    if (hud_shift && gp0_native_wide()) r.x += ws_nw_hud_shift(r.x, n);
    r.x += draw_offset_x, r.y += draw_offset_y;
    if (early_test && gp0_rect_outside(r.x, r.y, r.w, r.h)) return;
    if (textured) draw_tex_rect(r, n, scaled);
    else draw_mono_rect(r);
}
