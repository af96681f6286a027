// Split-screen detection and the netplay local viewport. The game draws each
// player's view into one half of the display; in netplay each machine may show
// only its local half, widened on its own to the host aspect.
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_config.h"

// Works out the geometry of one player's half from the display state and the configured aspect,
// and tests whether drawing falls inside it. split_trace_note_draw_area records in
// split_trace_this which halves the draw areas cover; layout_geometry in turn accepts a layout
// only while the recent ages of both halves are small. The geometry is computed anew on each call,
// so a changed register or setting counts at once.
int32_t ws_local_viewport_cfg = 0, ws_local_viewport_slot = 0;

namespace {

constexpr uint8_t k_max_half_age = 8;

struct Layout {
    int32_t base, half, total, ext, b;
    GpuDisplayInfo d;
};

// The layout's geometry; false when its preconditions fail (l untouched then).
bool layout_geometry(Layout* l) {
    const int64_t num = ws_cfg_num, den = ws_cfg_den;
    if (!ws_local_viewport_cfg || ws_mode != 2 || 3 * num <= 4 * den) return false;
    if (split_recent_left_age > k_max_half_age || split_recent_right_age > k_max_half_age) return false;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.disabled || d.depth24 || d.width <= 1 || d.height == 0 || (d.width & 1)) return false;
    l->d = d;
    l->half = d.width / 2;
    // Rounds to nearest: 16:9 at 240 rows gives (16 * 240 + 4) / 9 = 427. On a 320-pixel display
    // half is 160, so b is 267, ext 133 and total 426; an odd b loses a pixel so that both sides
    // grow equally.
    const int64_t wide = (num * d.height + den / 2) / den;
    l->b = static_cast<int32_t>((wide > l->half ? wide : l->half) - l->half);
    l->ext = l->b / 2;
    l->total = l->half + 2 * l->ext;
    l->base = d.display_x + (ws_local_viewport_slot == 1 ? l->half : 0);
    return true;
}

int32_t visible_height() {
    // An empty or reversed range gives 240 at once, without the doubling for vres.
    if (static_cast<uint32_t>(v_display_y1) >= static_cast<uint32_t>(v_display_y2)) return 240;
    // The range is cut to 288 lines with video_mode set and 240 without; a range wholly outside
    // gives 0.
    const int32_t first = video_mode ? 20 : 16, last = video_mode ? 308 : 256;
    const int32_t top = v_display_y1 > first ? v_display_y1 : first;
    const int32_t bottom = v_display_y2 < last ? v_display_y2 : last;
    const int32_t rows = bottom - top > 0 ? bottom - top : 0;
    return vres ? 2 * rows : rows;
}

}  // namespace

void split_trace_note_draw_area() {
    int32_t w0;
    const int32_t w = gpu_display_width(&w0);
    const int32_t h = visible_height();
    if ((display_depth & 1) || w0 < 256 || h < 128 || (w & 1) || display_disabled) return;
    const int32_t hc = h < 512 ? h : 512;
    if (display_area_x + w > 1024 || display_area_y + hc > 512) return;
    if (draw_area_left >= draw_area_right || draw_area_top >= draw_area_bottom) return;
    GpuSplitTrace& t = split_trace_this;
    // A new display size makes the halves noted so far meaningless, so both must be seen again. A
    // display_w of 0 means no size was noted yet.
    if (t.display_w != 0 && (t.display_w != w || t.display_h != hc)) t.left_drawn = t.right_drawn = 0;
    t.display_w = static_cast<uint16_t>(w);
    t.display_h = static_cast<uint16_t>(hc);
    // With w and w0 at 320 and x at 0, v is 10 and mid 160: a draw area of 0..159 marks the left
    // half, 160..319 the right, and 0..319 neither.
    const int32_t v = w0 > 287 ? w / 32 : 8, x = display_area_x, mid = x + w / 2;
    if (draw_area_left <= x + v && draw_area_right >= mid - 1 - v && draw_area_right <= mid + v - 1)
        t.left_drawn = 1;
    if (draw_area_left >= mid - v && draw_area_left <= mid + v && draw_area_right >= x + w - 1 - v)
        t.right_drawn = 1;
}

int ws_local_viewport_layout(int32_t* base, int32_t* half, int32_t* total, int32_t* ext) {
    Layout l;
    if (!layout_geometry(&l)) return 0;
    if (base) *base = l.base;
    if (half) *half = l.half;
    if (total) *total = l.total;
    if (ext) *ext = l.ext;
    // The outputs are already written when this returns 0 for a b of 0 or 1, so callers must go by
    // the result.
    return l.b > 1 && l.half < l.total ? 1 : 0;
}

int ws_local_viewport_draw_target(int32_t* x) {
    Layout l;
    if (!layout_geometry(&l) || l.b <= 1) return 0;
    const GpuDisplayInfo& d = l.d;
    if (d.width <= 0 || d.height <= 0) return 0;
    // Overlap is enough. The draw area's right and bottom edges are inclusive while the view's end
    // is exclusive, hence < on one side and >= on the other.
    if (draw_area_right < l.base || draw_area_left >= l.base + l.half) return 0;
    if (draw_area_bottom < d.display_y || draw_area_top >= d.display_y + d.height) return 0;
    if (x) *x = l.base;
    return 1;
}

int ws_display_viewport_draw_target(int32_t* x) {
    if (ws_mode != 2 || gpu_ws_present_native_43() != 0) return 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.disabled || d.depth24 || d.width <= 0 || d.height <= 0) return 0;
    if (draw_area_right < d.display_x || draw_area_left >= d.display_x + d.width) return 0;
    if (draw_area_bottom < d.display_y || draw_area_top >= d.display_y + d.height) return 0;
    if (x) *x = d.display_x;
    return 1;
}

int gpu_ws_netplay_local_viewport_width() {
    Layout l;
    return layout_geometry(&l) && l.b > 1 && l.half < l.total ? l.total : 0;
}

int gpu_ws_netplay_local_viewport_base_x() {
    Layout l;
    return layout_geometry(&l) && l.b >= 2 ? l.base : 0;
}

void gpu_ws_set_netplay_local_viewport(int enable, int slot) {
    ws_local_viewport_cfg = enable != 0 ? 1 : 0;
    ws_local_viewport_slot = slot == 1 ? 1 : 0;
    ws_nw_sync_target();
}
