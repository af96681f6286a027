/*
 * Provides renderer tables whose functions append their slot name and numeric arguments to one
 * shared log, which tests then count, filter or search. A little state sits beside the log: the
 * scale, texture filter and draw area are stored by their setters and given back by their getters,
 * and single-pixel VRAM access goes to the array passed to init. Both tables use the same
 * functions, so calls through either share the log and that state.
 */
#include "tests/testkit/recording_backend.h"

#include <cstring>

#include "gpu/gpu_render.h"

static std::vector<RecordedCall> s_log;
// Borrowed from the caller of init, never freed here; it must outlive later pixel reads and
// writes. While it is null, reads give 0 and writes are only logged.
static uint16_t* s_vram = nullptr;
static int s_scale = 1;
static int s_filter = 0;
// Left, top, right, bottom, as set_draw_area receives them.
static int s_area[4] = {0, 0, 0, 0};

std::vector<RecordedCall>& recording_log() { return s_log; }
// Empties the log only: scale, filter, draw area and the VRAM pointer carry over until their
// setters or init run again. Nothing here registers with fakes_reset().
void recording_clear() { s_log.clear(); }

size_t recording_count(const char* op) {
    size_t n = 0;
    // Compares text, not pointers, and adds 1 for each match.
    for (const RecordedCall& c : s_log) n += c.op == op;
    return n;
}

std::vector<std::string> recording_ops(const std::vector<std::string>& only) {
    std::vector<std::string> out;
    for (const RecordedCall& c : s_log) {
        if (only.empty()) {
            out.push_back(c.op);
            continue;
        }
        // The log drives the outer loop, so the result follows call order, not the order of
        // `only`: a log of init, draw_line, scale filtered by {scale, init} gives init, scale. A
        // name listed twice would be returned twice for each call.
        for (const std::string& o : only)
            if (c.op == o) out.push_back(c.op);
    }
    return out;
}

const RecordedCall* recording_last(const char* op) {
    // Searches from the newest entry. The pointer leads into the log vector, so the next recorded
    // call or a clear can invalidate it; copy the entry to keep it.
    for (auto it = s_log.rbegin(); it != s_log.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}

template <typename... A>
static RecordedCall& rec(const char* op, A... a) {
    // A double holds every 32-bit integer and every float exactly, so tests can compare arguments
    // with ==. For example rec("set_scale", 2) stores {"set_scale", {2.0}, {}}. The returned
    // reference is good only until the next rec().
    s_log.push_back(RecordedCall{op, {static_cast<double>(a)...}, {}});
    return s_log.back();
}

static void r_init(uint16_t* vram) {
    s_vram = vram;
    rec("init");
}
static void r_set_scale(int s) {
    s_scale = s;
    rec("set_scale", s);
}
// Getters are logged too, so a core that asks for the scale adds entries between drawing calls;
// recording_ops() with a list filters them out.
static int r_scale() {
    rec("scale");
    return s_scale;
}
static void r_set_texture_filter(int on) {
    s_filter = on;
    rec("set_texture_filter", on);
}
static int r_texture_filter() {
    rec("texture_filter");
    return s_filter;
}
static void r_set_semi_transparency(int e, int m) { rec("set_semi_transparency", e, m); }
static void r_set_mask_bits(int s, int c) { rec("set_mask_bits", s, c); }
static void r_set_texture_window(uint32_t raw) { rec("set_texture_window", raw); }
static void r_set_color_modulation(int r, int g, int b, int raw) { rec("set_color_modulation", r, g, b, raw); }
static void r_set_precise_triangle(int v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    rec("set_precise_triangle", v, x0, y0, x1, y1, x2, y2);
}
static void r_set_perspective_triangle(int v, float q0, float q1, float q2) {
    rec("set_perspective_triangle", v, q0, q1, q2);
}
static void r_fill_rect(int x, int y, int w, int h, uint16_t c) { rec("fill_rect", x, y, w, h, c); }
static void r_copy_rect(int sx, int sy, int dx, int dy, int w, int h) { rec("copy_rect", sx, sy, dx, dy, w, h); }
static void r_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    rec("draw_flat_triangle", x0, y0, x1, y1, x2, y2, c);
}
static void r_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                    uint16_t c2) {
    rec("draw_gouraud_triangle", x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
static void r_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                     int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp) {
    rec("draw_textured_triangle", x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
}
static void r_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                            int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                            uint16_t cx, uint16_t cy, uint16_t tp, int raw) {
    rec("draw_shaded_textured_triangle", x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp,
        raw);
}
static void r_draw_flat_rect(int x, int y, int w, int h, uint16_t c) { rec("draw_flat_rect", x, y, w, h, c); }
static void r_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    rec("draw_textured_rect", x, y, w, h, u, v, cx, cy, tp);
}
static void r_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                        uint16_t cy, uint16_t tp) {
    rec("draw_textured_rect_scaled", x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
}
static void r_draw_line(int x0, int y0, int x1, int y1, uint16_t c) { rec("draw_line", x0, y0, x1, y1, c); }
static void r_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    rec("draw_shaded_line", x0, y0, c0, x1, y1, c1);
}
// The output pointer is neither logged nor written, so the caller's pixels stay as they were. The
// other display slots that return 0 behave the same way.
static int r_render_display(uint32_t*, int stride, int x, int y, int w, int h) {
    rec("render_display", stride, x, y, w, h);
    return 0;
}
static int r_render_display_hires(uint32_t*, int stride, int x, int y, int w, int h) {
    rec("render_display_hires", stride, x, y, w, h);
    return 0;
}
static void r_vram_write(int x, int y, uint16_t p) {
    rec("vram_write", x, y, p);
    // Coordinates wrap at 1024 x 512: x 1030, y 515 lands at 3 * 1024 + 6 = 3078, while the log
    // keeps 1030 and 515. The array given to init must therefore hold 1024 * 512 pixels.
    if (s_vram) s_vram[(y & 511) * 1024 + (x & 1023)] = p;
}
static uint16_t r_vram_read(int x, int y) {
    rec("vram_read", x, y);
    return s_vram ? s_vram[(y & 511) * 1024 + (x & 1023)] : 0;
}
static void r_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    RecordedCall& c = rec("vram_transfer_in", x, y, w, h);
    // Copies the pixels because src belongs to the caller. They go into the log entry only, not
    // into s_vram, so a later vram_read does not see them. An empty rectangle or null src leaves
    // the list empty.
    if (src && w > 0 && h > 0) c.pixels.assign(src, src + static_cast<size_t>(w) * h);
}
static void r_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    rec("vram_transfer_out", x, y, w, h);
    // Gives zeros rather than the contents of s_vram, so the caller reads defined values. The size
    // is in bytes, two per pixel: 2 x 2 clears 8.
    if (dst && w > 0 && h > 0) std::memset(dst, 0, static_cast<size_t>(w) * h * 2);
}
static void r_set_draw_area(int l, int t, int r, int b) {
    s_area[0] = l, s_area[1] = t, s_area[2] = r, s_area[3] = b;
    rec("set_draw_area", l, t, r, b);
}
// All four pointers are written unconditionally, so none may be null.
static void r_get_draw_area(int* l, int* t, int* r, int* b) {
    rec("get_draw_area");
    *l = s_area[0], *t = s_area[1], *r = s_area[2], *b = s_area[3];
}
static void r_set_draw_offset(int x, int y) { rec("set_draw_offset", x, y); }
static void r_wide_configure(int w, int m) { rec("wide_configure", w, m); }
static void r_wide_set_target(int xb) { rec("wide_set_target", xb); }
static void r_wide_disable_target() { rec("wide_disable_target"); }
static void r_wide_clear(int xb, int y, int h, uint16_t c) { rec("wide_clear", xb, y, h, c); }
static void r_wide_clear_margins(int xb, int y, int h, uint16_t c, int sides) {
    rec("wide_clear_margins", xb, y, h, c, sides);
}
static int r_render_wide_display(uint32_t*, int stride, int xb, int y, int h) {
    rec("render_wide_display", stride, xb, y, h);
    return 0;
}
// The pixel buffer and both int outputs are left as the caller set them; cap and xb alone are
// logged.
static int r_wide_dump_full(uint32_t*, int cap, int*, int*, int xb) {
    rec("wide_dump_full", cap, xb);
    return 0;
}

// Filled by position, so the order must follow the fields of GpuRendererBackend. Swapping two
// entries of the same signature, such as r_set_scale and r_set_texture_filter, would still compile
// but log the wrong slot.
static const GpuRendererBackend k_full = {
    "recording", r_init, r_set_scale, r_scale, r_set_texture_filter, r_texture_filter, r_set_semi_transparency,
    r_set_mask_bits, r_set_texture_window, r_set_color_modulation, r_set_precise_triangle,
    r_set_perspective_triangle, r_fill_rect, r_copy_rect, r_draw_flat_triangle, r_draw_gouraud_triangle,
    r_draw_textured_triangle, r_draw_shaded_textured_triangle, r_draw_flat_rect, r_draw_textured_rect,
    r_draw_textured_rect_scaled, r_draw_line, r_draw_shaded_line, r_render_display, r_render_display_hires,
    r_vram_write, r_vram_read, r_vram_transfer_in, r_vram_transfer_out, r_set_draw_area, r_get_draw_area,
    r_set_draw_offset, r_wide_configure, r_wide_set_target, r_wide_disable_target, r_wide_clear,
    r_wide_clear_margins, r_render_wide_display, r_wide_dump_full,
};

// Starts as a copy of k_full, which must stay defined above it, then nulls the optional slots so
// that tests can run the core against a backend lacking them. A new optional slot needs a line
// here as well as an entry in k_full.
static const GpuRendererBackend k_without_optional = [] {
    GpuRendererBackend t = k_full;
    t.name = "recording-minimal";
    t.set_precise_triangle = nullptr;
    t.set_perspective_triangle = nullptr;
    t.wide_configure = nullptr;
    t.wide_set_target = nullptr;
    t.wide_disable_target = nullptr;
    t.wide_clear = nullptr;
    t.wide_clear_margins = nullptr;
    t.render_wide_display = nullptr;
    t.wide_dump_full = nullptr;
    return t;
}();

const GpuRendererBackend* recording_backend() { return &k_full; }
const GpuRendererBackend* recording_backend_without_optional() { return &k_without_optional; }
