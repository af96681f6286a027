// The GPU's widescreen adaptation as the interpreter's widescreen services.
#include "exec/interp_ws_services.h"
#include "gpu/gpu_ws_sites.h"

// Binds the interpreter's widescreen questions to the GPU side through one table of function
// pointers, so they can be asked without naming the functions behind them. Each entry holds the
// function of the same name with psx_ws_ in front. The header's psx_ws_cull_keep_result,
// psx_ws_aspect_cone_result and psx_ws_angle_widen have no entry here.
void gpu_ws_services_install() {
    // Static storage keeps the table alive after this function returns, so a pointer to it stays
    // valid. The initialisers must follow the order in which PsxWsServices declares its members,
    // as standard C++ requires of designated initialisers.
    static const PsxWsServices k_services = {
        .activation_margin = psx_ws_activation_margin,
        .angle_site = psx_ws_angle_site,
        .aspect_cone_site = psx_ws_aspect_cone_site,
        .auto_cull_on = psx_ws_auto_cull_on,
        .backdrop_preload = psx_ws_backdrop_preload,
        .backdrop_ring_note = psx_ws_backdrop_ring_note,
        .backdrop_value = psx_ws_backdrop_value,
        .backdrop_x = psx_ws_backdrop_x,
        .cull_bltz = psx_ws_cull_bltz,
        .cull_bltz_at = psx_ws_cull_bltz_at,
        .cull_keep_site = psx_ws_cull_keep_site,
        .cull_slti = psx_ws_cull_slti,
        .cull_slti_lower = psx_ws_cull_slti_lower,
        .cull_sltiu = psx_ws_cull_sltiu,
        .cull_vxrange = psx_ws_cull_vxrange,
        .depth_bound = psx_ws_depth_bound,
        .func_has_screen_cull = psx_ws_func_has_screen_cull,
        .is_backdrop_site = psx_ws_is_backdrop_site,
        .is_cull_bias_site = psx_ws_is_cull_bias_site,
        .is_cull_depth_site = psx_ws_is_cull_depth_site,
        .is_cull_negsub_site = psx_ws_is_cull_negsub_site,
        .is_cull_plane_nx_site = psx_ws_is_cull_plane_nx_site,
        .is_cull_range_site = psx_ws_is_cull_range_site,
        .is_cull_slti_lower_site = psx_ws_is_cull_slti_lower_site,
        .is_cull_slti_site = psx_ws_is_cull_slti_site,
        .is_cull_vxrange_site = psx_ws_is_cull_vxrange_site,
        .is_cull_w_imm = psx_ws_is_cull_w_imm,
        .is_cull_xclip_load_site = psx_ws_is_cull_xclip_load_site,
        .is_signed_x_bound_site = psx_ws_is_signed_x_bound_site,
        .plane_nx = psx_ws_plane_nx,
        .player_x_bound = psx_ws_player_x_bound,
        .x_margin = psx_ws_x_margin,
        .xclip_bound = psx_ws_xclip_bound};
    psx_ws_services_install(&k_services);
}
