// Widescreen services while widescreen is not built: no site is configured, the
// margin is 0 and every result function returns the guest's own result.
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_sites.h"

int32_t ws_mode = 0;
int32_t ws_clear_reveal = 0;
int32_t ws_precise_nclip_cfg = 0;
int32_t s_ws_fmv_frame_cache = -1;
int32_t s_ws_fmv_cached = 0;
int g_ws_interp_hooks = 0;
int g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;

void gpu_ws_set_clear_reveal(int on) { ws_clear_reveal = on ? 1 : 0; }
int psx_ws_prim_in_backdrop() { return 0; }

void psx_ws_note_gte_project(int) {}
int gpu_ws_present_native_43() { return 0; }
int gpu_ws_precise_nclip_enabled() { return 0; }

int psx_ws_angle_site(uint32_t, uint32_t, int32_t*) { return 0; }
int psx_ws_is_cull_bias_site(uint32_t) { return 0; }
int psx_ws_is_cull_slti_site(uint32_t) { return 0; }
int psx_ws_is_cull_slti_lower_site(uint32_t) { return 0; }
int psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
int psx_ws_is_cull_vxrange_site(uint32_t) { return 0; }
int psx_ws_is_cull_depth_site(uint32_t) { return 0; }
int psx_ws_is_cull_range_site(uint32_t) { return 0; }
int psx_ws_is_cull_plane_nx_site(uint32_t) { return 0; }
int psx_ws_is_cull_xclip_load_site(uint32_t) { return 0; }
int psx_ws_is_backdrop_site(uint32_t) { return 0; }
int psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) { return 0; }
int psx_ws_is_cull_w_imm(uint16_t) { return 0; }
int psx_ws_auto_cull_on() { return 0; }
int psx_ws_func_has_screen_cull(const uint32_t*, uint32_t) { return 0; }
int psx_ws_cull_bltz_at(const uint32_t*, uint32_t, uint32_t) { return 0; }
int psx_ws_cull_keep_site(uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_aspect_cone_site(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
int32_t psx_ws_activation_margin() { return 0; }
int32_t psx_ws_x_margin() { return 0; }

static inline int32_t sext16(uint16_t v) { return static_cast<int16_t>(v); }

uint32_t psx_ws_cull_slti(int32_t value, uint16_t imm) { return value < sext16(imm) ? 1u : 0u; }
uint32_t psx_ws_cull_slti_lower(int32_t value, uint16_t imm) { return value < sext16(imm) ? 1u : 0u; }
uint32_t psx_ws_cull_bltz(int32_t value) { return value < 0 ? 1u : 0u; }
uint32_t psx_ws_cull_sltiu(uint32_t value, uint16_t imm) {
    return static_cast<uint32_t>(sext16(static_cast<uint16_t>(value))) < static_cast<uint32_t>(sext16(imm)) ? 1u : 0u;
}
uint32_t psx_ws_cull_vxrange(uint32_t value, uint16_t imm) {
    return (value & 0xFFFFu) < static_cast<uint32_t>(sext16(imm)) ? 1u : 0u;
}
int32_t psx_ws_depth_bound(int32_t bound) { return bound; }
int32_t psx_ws_plane_nx(int32_t value) { return value; }
int32_t psx_ws_xclip_bound(int32_t value) { return value; }
int32_t psx_ws_player_x_bound(int32_t value) { return value; }
int16_t psx_ws_backdrop_x(int16_t x) { return x; }
int psx_ws_backdrop_preload() { return 0; }
uint32_t psx_ws_backdrop_value(uint32_t value, int, uint32_t) { return value; }
void psx_ws_backdrop_ring_note(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint16_t, uint16_t, uint8_t,
                               uint32_t, uint32_t) {}

int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t ws_last_3d_stamp = -1000;

int32_t ws_nw_hud_shift(int32_t, int32_t) { return 0; }
void ws_nw_hud_shift_vertices(int32_t*) {}
int32_t ws_nw_offset() { return 0; }
int32_t ws_disp_x() { return 0; }

int32_t ws_disp_w() {
    static const int32_t k_width[4] = {256, 320, 512, 640}, k_div[4] = {10, 8, 5, 4};
    const int32_t nominal = hres2 ? 368 : k_width[hres1 & 3];
    const uint32_t div = hres2 ? 7u : static_cast<uint32_t>(k_div[hres1 & 3]);
    if (h_display_x1 >= h_display_x2) return nominal;
    int32_t w = static_cast<int32_t>((static_cast<uint32_t>(h_display_x2 - h_display_x1) / div + 2u) & ~3u);
    return w == 0 ? 4 : w > 640 ? 640 : w;
}

int32_t ws_disp_h() {
    if (v_display_y1 >= v_display_y2) return vres ? 480 : 240;
    const int32_t rows = v_display_y2 - v_display_y1;
    if (!vres) return rows;
    return 2 * rows > 512 ? 512 : 2 * rows;
}

void ws_nw_sync_target() {}
int32_t ws_sprt_fixed_transform(int32_t*, int32_t, int32_t) { return 0; }
int ws_auto_ui_transform_rect(int32_t*, int32_t, int32_t*, int32_t) { return 0; }
int ws_auto_ui_transform_quad(int32_t*, const int32_t*) { return 0; }
int psx_ws_prim_is_tagged() { return 0; }
int ws_local_viewport_draw_target(int32_t*) { return 0; }
void split_trace_note_draw_area() {}
