#include "exec/interp_ws_services.h"

#include "core/hook_slot.h"

int g_ws_interp_hooks = 0;
int g_ws_bd_from_interp = 0;
// The two bounds are written together by interp_ws_backdrop_hook and keep their values until a
// later site passes its range check.
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;

// Without widescreen: no site, no margin, and the guest's own comparisons.
namespace {

int32_t no_margin() { return 0; }
// Returning 0 leaves the output unwritten, which tells the caller to go on to its next test.
// no_cone and no_keep work the same way.
int no_angle(uint32_t, uint32_t, int32_t*) { return 0; }
int no_cone(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
// Stands in for both automatic switches, so slti_hook, sltiu_hook, the BLTZ hook and the backdrop
// hook stop before they scan any code.
int off() { return 0; }
void no_note(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint16_t, uint16_t, uint8_t, uint32_t, uint32_t) {}
// The hook passes the value the guest would have written, so handing it back leaves the
// instruction's effect unchanged.
uint32_t plain_backdrop(uint32_t value, int, uint32_t) { return value; }
int32_t same(int32_t value) { return value; }
// Immediates are sign-extended as SLTI does: 0xFFF6 becomes -10.
int32_t simm(uint16_t imm) { return static_cast<int16_t>(imm); }
uint32_t plain_bltz(int32_t value) { return value < 0; }
int no_scan_at(const uint32_t*, uint32_t, uint32_t) { return 0; }
int no_keep(uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
uint32_t plain_slti(int32_t value, uint16_t imm) { return value < simm(imm); }
// Only the low halfword of the value counts, sign-extended and then compared unsigned. Against
// 320, a value of 0xFFFF becomes 0xFFFFFFFF and fails, while 5 passes.
uint32_t plain_sltiu(uint32_t value, uint16_t imm) {
    return static_cast<uint32_t>(static_cast<int16_t>(value)) < static_cast<uint32_t>(simm(imm));
}
// Here the low halfword is zero-extended instead, so 0xFFFF is compared as 65535.
uint32_t plain_vxrange(uint32_t value, uint16_t imm) { return (value & 0xFFFFu) < static_cast<uint32_t>(simm(imm)); }
int no_scan(const uint32_t*, uint32_t) { return 0; }
int no_site(uint32_t) { return 0; }
int no_imm(uint16_t) { return 0; }
int no_bound_site(uint32_t, uint32_t) { return 0; }

// The initializers must follow the declaration order of PsxWsServices. A new service needs an
// entry here, or its member would be null, and a line in psx_ws_services_install, or an installed
// function would never be taken over.
const PsxWsServices k_none = {
    .activation_margin = no_margin,
    .angle_site = no_angle,
    .aspect_cone_site = no_cone,
    .auto_cull_on = off,
    .backdrop_preload = off,
    .backdrop_ring_note = no_note,
    .backdrop_value = plain_backdrop,
    .backdrop_x = same,
    .cull_bltz = plain_bltz,
    .cull_bltz_at = no_scan_at,
    .cull_keep_site = no_keep,
    .cull_slti = plain_slti,
    .cull_slti_lower = plain_slti,
    .cull_sltiu = plain_sltiu,
    .cull_vxrange = plain_vxrange,
    .depth_bound = same,
    .func_has_screen_cull = no_scan,
    .is_backdrop_site = no_site,
    .is_cull_bias_site = no_site,
    .is_cull_depth_site = no_site,
    .is_cull_negsub_site = no_site,
    .is_cull_plane_nx_site = no_site,
    .is_cull_range_site = no_site,
    .is_cull_slti_lower_site = no_site,
    .is_cull_slti_site = no_site,
    .is_cull_vxrange_site = no_site,
    .is_cull_w_imm = no_imm,
    .is_cull_xclip_load_site = no_site,
    .is_signed_x_bound_site = no_bound_site,
    .plane_nx = same,
    .player_x_bound = same,
    .x_margin = no_margin,
    .xclip_bound = same};

}  // namespace

PsxWsServices g_psx_ws = k_none;

void psx_ws_services_install(const PsxWsServices* services) {
    g_psx_ws = k_none;
    if (!services) return;
    psx_hook_take(g_psx_ws.activation_margin, services->activation_margin);
    psx_hook_take(g_psx_ws.angle_site, services->angle_site);
    psx_hook_take(g_psx_ws.aspect_cone_site, services->aspect_cone_site);
    psx_hook_take(g_psx_ws.auto_cull_on, services->auto_cull_on);
    psx_hook_take(g_psx_ws.backdrop_preload, services->backdrop_preload);
    psx_hook_take(g_psx_ws.backdrop_ring_note, services->backdrop_ring_note);
    psx_hook_take(g_psx_ws.backdrop_value, services->backdrop_value);
    psx_hook_take(g_psx_ws.backdrop_x, services->backdrop_x);
    psx_hook_take(g_psx_ws.cull_bltz, services->cull_bltz);
    psx_hook_take(g_psx_ws.cull_bltz_at, services->cull_bltz_at);
    psx_hook_take(g_psx_ws.cull_keep_site, services->cull_keep_site);
    psx_hook_take(g_psx_ws.cull_slti, services->cull_slti);
    psx_hook_take(g_psx_ws.cull_slti_lower, services->cull_slti_lower);
    psx_hook_take(g_psx_ws.cull_sltiu, services->cull_sltiu);
    psx_hook_take(g_psx_ws.cull_vxrange, services->cull_vxrange);
    psx_hook_take(g_psx_ws.depth_bound, services->depth_bound);
    psx_hook_take(g_psx_ws.func_has_screen_cull, services->func_has_screen_cull);
    psx_hook_take(g_psx_ws.is_backdrop_site, services->is_backdrop_site);
    psx_hook_take(g_psx_ws.is_cull_bias_site, services->is_cull_bias_site);
    psx_hook_take(g_psx_ws.is_cull_depth_site, services->is_cull_depth_site);
    psx_hook_take(g_psx_ws.is_cull_negsub_site, services->is_cull_negsub_site);
    psx_hook_take(g_psx_ws.is_cull_plane_nx_site, services->is_cull_plane_nx_site);
    psx_hook_take(g_psx_ws.is_cull_range_site, services->is_cull_range_site);
    psx_hook_take(g_psx_ws.is_cull_slti_lower_site, services->is_cull_slti_lower_site);
    psx_hook_take(g_psx_ws.is_cull_slti_site, services->is_cull_slti_site);
    psx_hook_take(g_psx_ws.is_cull_vxrange_site, services->is_cull_vxrange_site);
    psx_hook_take(g_psx_ws.is_cull_w_imm, services->is_cull_w_imm);
    psx_hook_take(g_psx_ws.is_cull_xclip_load_site, services->is_cull_xclip_load_site);
    psx_hook_take(g_psx_ws.is_signed_x_bound_site, services->is_signed_x_bound_site);
    psx_hook_take(g_psx_ws.plane_nx, services->plane_nx);
    psx_hook_take(g_psx_ws.player_x_bound, services->player_x_bound);
    psx_hook_take(g_psx_ws.x_margin, services->x_margin);
    psx_hook_take(g_psx_ws.xclip_bound, services->xclip_bound);
}
