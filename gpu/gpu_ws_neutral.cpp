// Widescreen services not built yet: the native-wide geometry is the 4:3
// frame, no UI element is squashed and no netplay split layout exists.
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_sites.h"

// Answers widescreen queries for a picture that is not widened: shifts and offsets are zero,
// transforms and split-layout calls return 0 without touching their arguments, and the sync and
// trace hooks do nothing. Only the display size is computed, from the range registers and
// resolution bits.
uint32_t ws_ui_prepass_count = 0;
uint16_t ws_ui_prepass_rank = 0xFFFF;
int32_t ws_auto_ui_dense = 0;
uint64_t ws_auto_ui_candidate_count = 0, ws_auto_ui_transform_count = 0;

int32_t ws_nw_hud_shift(int32_t, int32_t) { return 0; }
void ws_nw_hud_shift_vertices(int32_t*) {}
int32_t ws_nw_offset() { return 0; }
int32_t ws_disp_x() { return 0; }

int32_t ws_disp_w() {
    static const int32_t k_width[4] = {256, 320, 512, 640}, k_div[4] = {10, 8, 5, 4};
    const int32_t nominal = hres2 ? 368 : k_width[hres1 & 3];
    const uint32_t div = hres2 ? 7u : static_cast<uint32_t>(k_div[hres1 & 3]);
    if (h_display_x1 >= h_display_x2) return nominal;
    // Converts the range to pixels and rounds to a multiple of four: with a divider of 8, 2560
    // gives 320, and (320 + 2) & ~3 stays 320.
    int32_t w = static_cast<int32_t>((static_cast<uint32_t>(h_display_x2 - h_display_x1) / div + 2u) & ~3u);
    return w == 0 ? 4 : w > 640 ? 640 : w;
}

int32_t ws_disp_h() {
    if (v_display_y1 >= v_display_y2) return vres ? 480 : 240;
    const int32_t rows = v_display_y2 - v_display_y1;
    if (!vres) return rows;
    // With vres set, rows count double up to 512: 240 gives 480, 260 gives 512.
    return 2 * rows > 512 ? 512 : 2 * rows;
}

void ws_nw_sync_target() {}
int32_t ws_sprt_fixed_transform(int32_t*, int32_t, int32_t) { return 0; }
int ws_auto_ui_transform_rect(int32_t*, int32_t, int32_t*, int32_t) { return 0; }
int ws_auto_ui_transform_quad(int32_t*, const int32_t*) { return 0; }
int ws_local_viewport_draw_target(int32_t*) { return 0; }
int ws_local_viewport_layout(int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
void split_trace_note_draw_area() {}
