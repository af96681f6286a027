// Native-wide geometry: the game keeps drawing its 4:3 frame while the renderer
// keeps a wider surface per framebuffer, extended by the same number of pixels
// on each side. Here: the displayed width and extension, the wide surface's
// programming, the widened early-rejection bounds, the HUD shift out to the new
// screen edges and the stretch of full-width backdrop quads.
#include <algorithm>

#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"

namespace {

bool active() { return ws_mode == 2 && gpu_ws_present_native_43() == 0; }
// Cross-multiplied to avoid division: 16:9 gives 48 > 36, while 4:3 gives 36 > 36 and so does not
// count as wider.
bool wider_than_43() { return 3 * static_cast<int64_t>(ws_cfg_num) > 4 * static_cast<int64_t>(ws_cfg_den); }

// The full display width (GpuDisplayInfo's), 320 when 0.
int32_t display_width() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width != 0 ? d.width : 320;
}

// Per-side extension of a displayed width W at the target aspect, rounded half up.
int32_t extension_for(int32_t w) {
    // For 16:9 and a width of 320 this is (36 + 12 * 320) / 72 = 53. Callers check wider_than_43
    // first, which keeps the numerator positive.
    const int64_t num = ws_cfg_num, den = ws_cfg_den;
    return static_cast<int32_t>((4 * den + (3 * num - 4 * den) * w) / (8 * den));
}

bool in_fb_bases(int32_t x) {
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == x) return true;
    return false;
}

// c + (d * num +- den/2) / den with d = x - c: rounding half away from zero.
int32_t scale_about(int32_t x, int32_t c, int64_t num, int64_t den) {
    // The sign-dependent half keeps both sides symmetric about c: with c = 160 and 426/320, x = 0
    // becomes -53 and x = 320 becomes 373.
    const int64_t d = x - c, half = den / 2;
    return c + static_cast<int32_t>((d * num + (d >= 0 ? half : -half)) / den);
}

}  // namespace

// In the split view the width is the local player's half, so whatever derives from it is relative
// to that half and must be paired with ws_disp_x.
int32_t ws_disp_w() {
    int32_t half = 0;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
    return gpu_display_width(nullptr);
}

int32_t ws_disp_h() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.height != 0 ? d.height : 240;
}

int32_t ws_disp_x() {
    int32_t base = 0;
    return ws_local_viewport_layout(&base, nullptr, nullptr, nullptr) ? base : 0;
}

// Pixels added on each side. 0 means no extension, either because native wide is inactive or
// because the target is no wider than 4:3.
int32_t ws_nw_offset() {
    if (!active() || !wider_than_43()) return 0;
    int32_t ext = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &ext)) return ext;
    return extension_for(ws_disp_w());
}

int32_t ws_nw_extra() { return 2 * ws_nw_offset(); }

// A split view configured outside mode 2 still presents the full display width. Otherwise the
// layout's total wins, and without a layout a 320 display with an offset of 53 gives 426.
int32_t ws_nw_present_width() {
    if (ws_local_viewport_cfg && ws_mode != 2) return display_width();
    int32_t total = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, &total, nullptr)) return total;
    return display_width() + 2 * ws_nw_offset();
}

void ws_nw_host_x_bounds(int32_t* left, int32_t* right) {
    *left = draw_area_left;
    *right = draw_area_right;
    if (ws_mode != 2 || !active()) return;
    const int32_t o = ws_nw_offset();
    if (o <= 0) return;
    // Only drawing aimed at a displayed framebuffer is widened. Other draw areas, such as
    // off-screen targets, keep their exact bounds.
    if (!ws_local_viewport_draw_target(nullptr) && !ws_display_viewport_draw_target(nullptr) &&
        !in_fb_bases(draw_area_left))
        return;
    *left = draw_area_left - o;
    *right = std::max(draw_area_right, draw_area_left + ws_disp_w() + o - 1);
}

// Configures the wide surface before choosing its target, and disables the target whenever the
// current draw area belongs to no known framebuffer.
void ws_nw_sync_target() {
    if (!active()) {
        gr_wide_disable_target();
        return;
    }
    const int32_t o = ws_nw_offset();
    int32_t total = 0;
    const bool split = ws_local_viewport_layout(nullptr, nullptr, &total, nullptr) != 0;
    gr_wide_configure(split ? total : ws_disp_w() + 2 * o, o);
    int32_t x = 0;
    if (ws_local_viewport_draw_target(&x)) return gr_wide_set_target(x);
    // With the split view configured these fallbacks are skipped, so drawing outside the local
    // player's target does not reach the wide surface.
    if (!ws_local_viewport_cfg) {
        if (ws_display_viewport_draw_target(&x)) return gr_wide_set_target(x);
        if (in_fb_bases(draw_area_left)) return gr_wide_set_target(draw_area_left);
    }
    gr_wide_disable_target();
}

// Returns -g, 0 or g for a sprite in the left, middle or right third. Only packets from the
// configured left-HUD range, or any packet when HUD corners are on, are considered.
int32_t ws_nw_hud_shift(int32_t x, int32_t w) {
    if (ws_mode != 2 || !wider_than_43() || !active()) return 0;
    const int32_t g = ws_nw_offset();
    if (g <= 0) return 0;
    const uint32_t src = gp0_cmd_source_addr;
    const bool known = src != 0xFFFFFFFFu;
    const uint32_t lo = ws_nw_left_hud_packet_lo, hi = ws_nw_left_hud_packet_hi;
    // An empty or reversed range matches nothing. The bounds are compared with the masked source
    // address, so they must be given as physical addresses.
    const bool in_left_range = known && lo < hi && lo <= (src & 0x1FFFFFFFu) && (src & 0x1FFFFFFFu) < hi;
    if (!in_left_range && !ws_nw_hud_corners) return 0;
    // Sprites the game anchors itself keep their place.
    if (ws_anchor_addr != 0 && !ws_nw_hud_tag_rects && known && ws_sprite_tag_find(src, nullptr)) return 0;
    int32_t base = 0, half = 0, W;
    if (ws_local_viewport_layout(&base, &half, nullptr, nullptr)) {
        x -= base;
        W = half;
    } else {
        W = display_width();
    }
    // t is six times the sprite's centre, which allows exact comparison with W/3 and 2W/3. For W =
    // 320 and w = 32, x = 16 gives 192 < 640 and moves left, x = 144 gives 960 and stays, x = 280
    // gives 1776 > 1280 and moves right.
    const int64_t t = 3 * (2 * static_cast<int64_t>(x) + w);
    if (t < 2 * static_cast<int64_t>(W)) return -g;
    if (t > 4 * static_cast<int64_t>(W)) return g;
    return 0;
}

// One shift is worked out from the triangle's whole X span and applied to all three vertices, so
// its shape is preserved.
void ws_nw_hud_shift_vertices(int32_t xs[3]) {
    if (ws_mode != 2 || !active()) return;
    const int32_t lo = std::min({xs[0], xs[1], xs[2]}), hi = std::max({xs[0], xs[1], xs[2]});
    const int32_t s = ws_nw_hud_shift(lo, hi - lo);
    if (s != 0)
        for (int i = 0; i < 3; i++) xs[i] += s;
}

// Changes xs only when the quad passes every test below; otherwise the vertices are left as they
// came.
void ws_nw_backdrop_stretch_quad(int32_t xs[4], const int32_t ys[4]) {
    const int32_t o = ws_nw_offset();
    if (2 * o <= 0) return;
    int32_t base = 0, W = 0;
    if (!ws_local_viewport_layout(&base, &W, nullptr, nullptr)) {
        base = 0;
        W = display_width();
    }
    const int32_t lo_x = *std::min_element(xs, xs + 4), hi_x = *std::max_element(xs, xs + 4);
    const int32_t lo_y = *std::min_element(ys, ys + 4), hi_y = *std::max_element(ys, ys + 4);
    // The quad must come within 24 pixels of both screen edges and be at least 64 tall. On a 320
    // display that means reaching from 24 or less to 296 or more.
    if (lo_x > base + 24 || hi_x < base + W - 24 || hi_y - lo_y < 64) return;
    for (int i = 0; i < 4; i++) {
        // Each vertex has to lie near a corner of the bounding box, which rejects slanted or
        // rotated quads that merely span the screen.
        const bool near_x = xs[i] - lo_x <= 24 || hi_x - xs[i] <= 24;
        const bool near_y = ys[i] - lo_y <= 24 || hi_y - ys[i] <= 24;
        if (!near_x || !near_y) return;
    }
    // Scaling about the screen centre by (W + 2 * o) / W moves the edges of a 320 display from 0
    // and 320 to -53 and 373 when o is 53.
    const int32_t c = base + W / 2;
    for (int i = 0; i < 4; i++) xs[i] = scale_about(xs[i], c, W + 2 * o, W);
}
