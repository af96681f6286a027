// Widescreen configuration: the presenter's projection choice, the setters the
// start-up calls once with the game's widescreen tables, and the debug record.
#pragma once
#include <cstdint>

// Mode 0 off, 1 squeeze (the GTE projects with num:den), 2 native wide.
// Non-positive aspect terms fall back to 4:3.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
// Back to the start-up state: widescreen off, every table and switch at its
// default, and the per-frame evidence, tags, counters and caches forgotten.
void gpu_ws_reset();

void gpu_ws_set_full_2d(int on);
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_precise_nclip(int on);
// Up to 16 allowed values; a zero address or count leaves the gate off.
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const int32_t* values, int count);
void gpu_ws_set_margin_override(int margin);
void gpu_ws_set_cull_guard_pixels(int pixels);        // clamped to 0..256
void gpu_ws_set_activation_guard_pixels(int pixels);  // clamped to 0..256
void gpu_ws_set_nw_hud_corners(int on);
int gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
int gpu_ws_nw_flat_backdrop_enabled();
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, int pct);
void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop);

// Guest-code cull sites; each list holds at most 64 addresses.
enum : int32_t { WS_SITES_MAX = 64, WS_CULL_IMMS_MAX = 8 };
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int nbias, const uint32_t* slti, int nslti,
                                    const uint32_t* range, int nrange);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* addresses, int count);
void gpu_ws_set_negsub_cull_sites(const uint32_t* addresses, int count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* addresses, int count);
void gpu_ws_set_depth_cull_sites(const uint32_t* addresses, int count);
void gpu_ws_set_plane_nx_sites(const uint32_t* addresses, int count);
void gpu_ws_set_xclip_load_sites(const uint32_t* addresses, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* results,
                                int count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int count);
// A list is replaced only when given (non-null, positive count); at most 8 each.
void gpu_ws_set_cull_imms(const int32_t* w, int nw, const int32_t* h, int nh);

// Aspect-cone sites and their shared configuration; null arrays take defaults.
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* cos_thresholds,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const int32_t* queue_guard, int count, uint32_t forward_addr,
                            int object_type_offset, int hysteresis_pixels, int queue_reserve,
                            const uint32_t queue_count_addrs[3], const int32_t queue_capacities[3],
                            const uint32_t queue_type_masks[3]);
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count);

// Netplay split view of the presenter: show only the local player's half.
void gpu_ws_set_netplay_local_viewport(int enable, int slot);
int gpu_ws_netplay_local_viewport_width();   // 0 while the layout is inactive
int gpu_ws_netplay_local_viewport_base_x();  // 0 while the layout is inactive

// The prepass state as JSON members; returns the length the full text needs.
int psx_ws_ui_groups_json(char* buf, int size);

// Census of drawing packets for tuning the widescreen tables.
int gpu_ws_census_set(int on);
uint64_t gpu_ws_census_seq();
// Rows written; 0 when nothing was recorded, -1 when the file cannot be written.
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);

struct AspectConeSiteDebug {
    uint32_t address;  // bit 31 set
    uint64_t calls, identity, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
        queue_reject;
};
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, AspectConeSiteDebug* out);

struct GpuWsDebugInfo {
    int32_t squeeze_active;
    int32_t active;
    int32_t gate;
    int32_t native_43;
    int32_t x_margin;
    int32_t activation_margin;
    int32_t xnum, xden, mode;
    int32_t nw_extra;
    uint64_t frame;
    int32_t last_tag_stamp, last_3d_stamp, gte_prev_verts, sust_world3d_stamp;
    int32_t ovh_prev, sust_ovh_stamp;
    int32_t auto_ui_squash, ui_dense;
    int32_t ui_prepass_rank;  // -1 for none
    uint64_t ui_candidates, ui_transforms;
    uint64_t cone_calls, cone_43_identity, cone_vanilla_keep, cone_visible_keep, cone_guard_keep,
        cone_hysteresis_keep, cone_outside_reject, cone_queue_reject;
    uint32_t cone_queue_highwater[3];
    uint64_t angle_calls, angle_43_identity;
    int32_t angle_max_vanilla, angle_max_widened;
};
void gpu_ws_get_debug(GpuWsDebugInfo* out);
