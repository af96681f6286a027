// Widescreen state and queries used inside the GPU module and by the renderers.
#pragma once
#include <cstdint>

extern int32_t ws_mode;          // 0 off, 1 squeeze, 2 native wide
extern int32_t ws_clear_reveal;
extern int32_t ws_precise_nclip_cfg;  // precise NCLIP asked for by the configuration  // clear wide margins when the display is re-enabled

void gpu_ws_set_clear_reveal(int on);
// Classifies the primitive being drawn: 0 not backdrop, 1 or 2 backdrop.
int psx_ws_prim_in_backdrop();

// Widescreen hooks of command execution. While widescreen is not configured
// they leave every primitive as the guest drew it.
extern int32_t ws_xnum, ws_xden;   // UI squeeze ratio (equal = none)
extern uint32_t ws_anchor_addr;    // HUD anchor site (0 = none)
extern int32_t ws_last_3d_stamp;   // frame of the last shaded polygon
// Native-wide HUD shift of an element at x with width w.
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
// Shifts a triangle's three X coordinates by one HUD amount.
void ws_nw_hud_shift_vertices(int32_t xs[3]);
int32_t ws_nw_offset();
int32_t ws_disp_w();
int32_t ws_disp_x();
// Displayed rows (0 when unknown); the executors use 240 then.
int32_t ws_disp_h();
void ws_nw_sync_target();
// 0 or the new on-screen width of a fixed-size sprite; may move x.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size);
// Nonzero when the rectangle (quad) was squashed about a UI anchor.
int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
int ws_auto_ui_transform_quad(int32_t xs[4], const int32_t ys[4]);
int psx_ws_prim_is_tagged();
// Nonzero with *x the VRAM X of the local viewport's draw target.
int ws_local_viewport_draw_target(int32_t* x);
void split_trace_note_draw_area();
