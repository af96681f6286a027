// UI squash: in squeeze mode the presenter stretches the whole 4:3 frame to
// the host aspect, so 2D interface elements are squashed back by the squeeze
// ratio about the left edge, the centre or the right edge of the display.
// Anchors come from sprite tags, from the prepass's UI elements, or from the
// thirds rule (HUD-sprite fallback).
#include <algorithm>

#include "gpu/gp0_exec.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_ui.h"

namespace {

// An all-ones address marks a command whose place in guest memory is unknown, so neither tags nor
// prepass records can be looked up for it.
bool source_known() { return gp0_cmd_source_addr != 0xFFFFFFFFu; }

bool tagged(int32_t* anchor) { return source_known() && ws_sprite_tag_find(gp0_cmd_source_addr, anchor); }

// The mask keeps bits 2 to 20, which makes a word-aligned offset within 2 MB: 0x80012346 becomes
// 0x12344. A record's src matches only if it is in that same form, and the first match wins.
const WsUiPrepassRecord* matching_record() {
    const uint32_t key = gp0_cmd_source_addr & 0x1FFFFCu;
    for (uint32_t i = 0; i < ws_ui_prepass_count; i++)
        if (ws_ui_prepass[i].src == key) return &ws_ui_prepass[i];
    return nullptr;
}

bool auto_squash_on() { return ws_auto_ui_squash && ws_squeeze_active() && source_known(); }

// HUD-sprite fallback: squash about the nearest edge or the centre of the
// reference area.
void squash_by_thirds(int32_t* x, int32_t w, int32_t base, int32_t W) {
    *x = ws_squash_x(*x, base + ws_ui_anchor_for_bounds(*x - base, w, W));
}

}  // namespace

int ws_squeeze_active() { return ws_xnum != ws_xden && gpu_ws_present_native_43() == 0; }

void ws_ui_reference(int32_t* base, int32_t* width) {
    if (ws_local_viewport_layout(base, width, nullptr, nullptr)) return;
    *base = 0;
    *width = ws_disp_w();
}

bool ws_ui_too_big(int32_t x, int32_t w, int32_t y, int32_t h, int32_t base, int32_t W, int32_t H) {
    if (x <= base && x + w >= base + W && y <= 0 && y + h >= H) return true;
    // Also too big: more than half the width and more than a quarter of the height. With W = 320
    // and H = 240, 161 x 61 is rejected but 160 x 200 passes.
    return 2 * w > W && 4 * h > H;
}

int32_t ws_squash_x(int32_t x, int32_t anchor) {
    // Adding half with the sign of d rounds halves away from zero, so both sides of the anchor
    // shrink alike. At 3/4 about 160, x = 10 gives d = -150, then (-450 - 2) / 4 = -113, so 47.
    const int64_t d = static_cast<int64_t>(x) - anchor, half = ws_xden / 2;
    return anchor + static_cast<int32_t>((d * ws_xnum + (d >= 0 ? half : -half)) / ws_xden);
}

int32_t ws_squash_w(int32_t w) {
    const int64_t s = (static_cast<int64_t>(w) * ws_xnum + ws_xden / 2) / ws_xden;
    // A thin element keeps at least one pixel. A width of 0 would become 1 too, so callers must
    // drop empty rectangles first.
    return s < 1 ? 1 : static_cast<int32_t>(s);
}

int ws_tagged_anchor(int32_t* anchor) {
    if (!ws_squeeze_active()) return 0;
    return tagged(anchor) ? 1 : 0;
}

int ws_auto_ui_transform_quad(int32_t xs[4], const int32_t ys[4]) {
    // Passing null only asks whether a tag exists.
    if (ws_mode != 0 && tagged(nullptr)) return 0;
    if (!ws_axis_aligned_quad(xs, ys)) return 0;
    int32_t base, W;
    ws_ui_reference(&base, &W);
    const int32_t lo_x = *std::min_element(xs, xs + 4), hi_x = *std::max_element(xs, xs + 4);
    const int32_t lo_y = *std::min_element(ys, ys + 4), hi_y = *std::max_element(ys, ys + 4);
    if (ws_ui_too_big(lo_x, hi_x - lo_x, lo_y, hi_y - lo_y, base, W, ws_disp_h())) return 0;
    if (!auto_squash_on()) return 0;
    const WsUiPrepassRecord* r = matching_record();
    if (r == nullptr) return 0;
    ws_auto_ui_candidate_count++;
    // The result depends on x and the anchor alone, so quads with the same anchor that share an
    // edge still meet after the squash.
    for (int i = 0; i < 4; i++) xs[i] = ws_squash_x(xs[i], r->anchor);
    ws_auto_ui_transform_count++;
    return 1;
}

int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (*w <= 0 || tagged(nullptr)) return 0;
    int32_t base, W;
    ws_ui_reference(&base, &W);
    if (ws_ui_too_big(*x, *w, y, h, base, W, ws_disp_h())) return 0;
    if (!auto_squash_on()) return 0;
    const WsUiPrepassRecord* r = matching_record();
    if (r == nullptr) return 0;
    ws_auto_ui_candidate_count++;
    *x = ws_squash_x(*x, r->anchor);
    *w = ws_squash_w(*w);
    ws_auto_ui_transform_count++;
    return 1;
}

int ws_squash_textured_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (!ws_squeeze_active() || *w == 0) return 0;
    int32_t anchor = 0;
    // A tag wins over the other anchor sources and skips the size test.
    if (tagged(&anchor)) {
        *x = ws_squash_x(*x, anchor);
        *w = ws_squash_w(*w);
        return 1;
    }
    if (ws_auto_ui_transform_rect(x, y, w, h)) return 1;
    if (!ws_hud_sprt) return 0;
    int32_t base, W;
    ws_ui_reference(&base, &W);
    // Must run before the width is squashed, because the anchor is chosen from the original
    // bounds.
    squash_by_thirds(x, *w, base, W);
    *w = ws_squash_w(*w);
    return 1;
}

// Squashes an n x n sprite and returns its new width. 0 can only mean "left alone", since a
// squashed width is at least 1.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t n) {
    int32_t w = n;
    return ws_squash_textured_rect(x, y, &w, n) ? w : 0;
}
