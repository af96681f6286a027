// Widescreen state and queries used inside the GPU module and by the renderers.
#pragma once
#include <cstdint>

// Core configuration (gpu_ws_configure and the game's widescreen tables).
extern int32_t ws_mode;                  // 0 off, 1 squeeze, 2 native wide
extern int32_t ws_cfg_num, ws_cfg_den;   // display aspect num:den
extern int32_t ws_xnum, ws_xden;         // squeeze ratio (equal = none)
extern uint32_t ws_anchor_addr;          // HUD anchor site (0 = none)
extern int32_t ws_hud_sprt;
extern int32_t ws_margin_override;       // negative: compute the margin
extern int32_t ws_cull_guard_pixels, ws_activation_guard_pixels;

// Feature switches.
extern int32_t ws_full_2d, ws_gte_game_mode_cfg;
extern int32_t ws_precise_nclip_cfg;     // precise NCLIP asked for by the configuration
extern int32_t ws_clear_reveal;          // clear wide margins when the display is re-enabled
extern int32_t ws_auto_ui_squash;
extern int32_t ws_nw_hud_corners, ws_nw_hud_tag_rects;
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
extern int32_t ws_nw_backdrop, ws_nw_flat_backdrop, ws_nw_phase_backdrop, ws_nw_textured_edges;
extern int32_t g_ws_tex_edge_pct;
extern int32_t ws_auto_cull_on_cfg, ws_auto_backdrop_on_cfg;

// Gameplay-state gate: widescreen only while the guest word holds an allowed value.
enum : int32_t { WS_GAMEPLAY_VALUES_MAX = 16 };
extern uint32_t ws_gameplay_state_addr;
extern int32_t ws_gameplay_state_value_count;
extern int32_t ws_gameplay_state_values[WS_GAMEPLAY_VALUES_MAX];

// Per-frame evidence of 3D drawing. Stamps are frame numbers (low 32 bits of
// the host frame counter) and start far in the past.
extern int32_t ws_gte_frame;
extern uint32_t ws_gte_count;
extern int32_t ws_gte_prev_verts;
extern int32_t ws_last_gte_stamp, ws_last_world3d_stamp, ws_sust_world3d_stamp;
extern int32_t ws_last_tag_stamp;  // last frame with a sprite tag
extern int32_t ws_last_3d_stamp;   // frame of the last shaded polygon

// Overhang evidence of the native-4:3 gate.
extern int32_t ws_ovh_frame, ws_ovh_count, ws_ovh_prev, ws_last_ovh_stamp, ws_sust_ovh_stamp;
extern int32_t ws_force_2d_env;  // -1 until the environment was read

// UI squash prepass figures reported by the debug record and reset by
// gpu_ws_set_auto_ui_squash.
extern uint32_t ws_ui_prepass_count;
extern uint16_t ws_ui_prepass_rank;  // 0xFFFF = none
extern int32_t ws_auto_ui_dense;
extern uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;

// The current frame number, as the stamps hold it.
int32_t ws_frame_now();
// Recomputes g_ws_interp_hooks from what is configured.
void ws_refresh_interp_hooks();
// Configured entries that interpreted code can hit, per owner.
int32_t ws_cull_site_total();
int32_t ws_cone_site_total();
int32_t ws_backdrop_site_total();
// Each owner's part of gpu_ws_reset.
void ws_cull_sites_reset();
void ws_cone_reset();
void ws_census_reset();
// 1 when imm is one of the screen-height immediates of automatic detection.
int ws_is_cull_h_imm(uint16_t imm);

// The aspect-cone and angle counters of the debug record.
struct GpuWsDebugInfo;
void ws_cone_debug_fill(GpuWsDebugInfo* out);

// The environment switch PSX_WS_FORCE_2D (read once).
int ws_force_2d();
// The gameplay-state gate: configured, and whether the guest word is allowed now.
int ws_gameplay_gate_configured();
int ws_gameplay_state_allowed();
// 1 when mode 2 is in effect for this frame.
int ws_native_wide_active();
// Overhang accounting of one polygon packet (not sprite-tagged).
void ws_note_overhang(const uint32_t* packet);
// Netplay local viewport: wanted by the presenter, and which half is local.
extern int32_t ws_local_viewport_cfg, ws_local_viewport_slot;
// Layout of the netplay local viewport (VRAM X of the local half, half width,
// widened width, per-side extension); 1 when active. Non-null outputs are filled.
int ws_local_viewport_layout(int32_t* base, int32_t* half, int32_t* total, int32_t* ext);
// 1 in native-wide mode when the draw area overlaps the displayed area; *x = display X.
int ws_display_viewport_draw_target(int32_t* x);

// Sprite tags: 1 when a tag stamped at most 2 frames ago matches the packet at
// guest address source (keys source - 4, then source); *anchor (may be null)
// receives the tag's anchor X. Unknown sources (0xFFFFFFFF) never match.
int ws_sprite_tag_find(uint32_t source, int32_t* anchor);

// Classifies the primitive being drawn: 0 not backdrop, 1 or 2 backdrop.
int psx_ws_prim_in_backdrop();

// Widescreen hooks of command execution. While widescreen is not configured
// they leave every primitive as the guest drew it.
// Native-wide HUD shift of an element at x with width w.
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
// Shifts a triangle's three X coordinates by one HUD amount.
void ws_nw_hud_shift_vertices(int32_t xs[3]);
int32_t ws_nw_offset();
int32_t ws_nw_extra();
int32_t ws_nw_present_width();
// Horizontal bounds of the draw area for the early rejection: widened by the
// extension while native wide draws into a displayed buffer.
void ws_nw_host_x_bounds(int32_t* left, int32_t* right);
// Stretches a quad spanning the whole 4:3 width out to the wide width.
void ws_nw_backdrop_stretch_quad(int32_t xs[4], const int32_t ys[4]);
int32_t ws_disp_w();
int32_t ws_disp_x();
// Displayed rows as the display window reports them (GpuDisplayInfo's
// height), 240 when that is 0.
int32_t ws_disp_h();
void ws_nw_sync_target();
// 0 or the new on-screen width of a fixed-size sprite; may move x.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size);
// Nonzero when the rectangle (quad) was squashed about a UI anchor.
int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
int ws_auto_ui_transform_quad(int32_t xs[4], const int32_t ys[4]);
// Squash of a w x h textured rectangle: sprite tag, UI element or HUD-sprite
// fallback. 1 when x and w changed.
int ws_squash_textured_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
// 1 with the tag's anchor X when the current packet is sprite-tagged while squeezing.
int ws_tagged_anchor(int32_t* anchor);
// Anchor 0, W/2 or W of an element by the thirds of the displayed width W.
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t W);
// Squash of one X coordinate about an anchor, and of a width, by the squeeze ratio.
int32_t ws_squash_x(int32_t x, int32_t anchor);
int32_t ws_squash_w(int32_t w);
int psx_ws_prim_is_tagged();
// Nonzero with *x the VRAM X of the local viewport's draw target.
int ws_local_viewport_draw_target(int32_t* x);
void split_trace_note_draw_area();

// Census of drawing packets: one record per packet while on.
extern int32_t ws_census_on;
void ws_census_record();
