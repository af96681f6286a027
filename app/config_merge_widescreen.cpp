// The [widescreen] tables of game.toml, handed to the GPU and GTE widescreen
// code in the order the adaptation reads them.
#include <vector>

#include "app/config_merge.h"
#include "core/gte_precision.h"
#include "gpu/gpu_ws_backdrop.h"
#include "gpu/gpu_ws_bg2d.h"
#include "gpu/gpu_ws_config.h"
#include "video/gl_renderer.h"
#include "video/presenter_settings.h"

using VandrelV4::GameConfig;

namespace {

// The setters take int counts, so the narrowing from size_t is done in this one place.
int count_of(const std::vector<uint32_t>& list) { return static_cast<int>(list.size()); }

// Turns the list of site records into parallel arrays, where element i of each describes the same
// site. The vectors end with this function, so the pointers passed are good only during the call.
void set_signed_x_bounds(const GameConfig& g) {
    std::vector<uint32_t> addresses, expected;
    for (const auto& s : g.signed_x_bound_sites) {
        addresses.push_back(s.address);
        expected.push_back(s.expected);
    }
    gpu_ws_set_signed_x_bound_sites(addresses.data(), expected.data(), count_of(addresses));
}

void set_cull_sites(const GameConfig& g) {
    // Both guard widths are handed over before the site lists; keep that order when adding another
    // list.
    gpu_ws_set_cull_guard_pixels(g.cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(g.cull_activation_guard_pixels);
    // Three lists share this call, each pointer followed directly by its own count. The types are
    // the same for all three, so the compiler would not notice a swapped pair.
    gpu_ws_set_explicit_cull_sites(g.cull_bias_sites.data(), count_of(g.cull_bias_sites), g.cull_slti_sites.data(),
                                   count_of(g.cull_slti_sites), g.cull_range_sites.data(),
                                   count_of(g.cull_range_sites));
    gpu_ws_set_slti_lower_cull_sites(g.cull_slti_lower_sites.data(), count_of(g.cull_slti_lower_sites));
    gpu_ws_set_negsub_cull_sites(g.cull_negsub_sites.data(), count_of(g.cull_negsub_sites));
    gpu_ws_set_vxrange_cull_sites(g.cull_vxrange_sites.data(), count_of(g.cull_vxrange_sites));
    gpu_ws_set_depth_cull_sites(g.cull_depth_sites.data(), count_of(g.cull_depth_sites));
    gpu_ws_set_plane_nx_sites(g.cull_plane_nx_sites.data(), count_of(g.cull_plane_nx_sites));
    gpu_ws_set_xclip_load_sites(g.cull_xclip_load_sites.data(), count_of(g.cull_xclip_load_sites));
}

// Handles two kinds of site with one pair of vectors: keep sites also carry a result, angle sites
// only an address and an expected word.
void set_keep_and_angle_sites(const GameConfig& g) {
    std::vector<uint32_t> addresses, expected;
    std::vector<int32_t> results;
    for (const auto& s : g.cull_keep_sites) {
        addresses.push_back(s.address);
        expected.push_back(s.expected);
        results.push_back(s.result);
    }
    gpu_ws_set_cull_keep_sites(addresses.data(), expected.data(), results.data(), count_of(addresses));
    // Without clearing, the second call would also receive the keep sites: 3 keep and 2 angle
    // sites would be passed as 5. The results vector needs no clearing because it is not used
    // again.
    addresses.clear();
    expected.clear();
    for (const auto& s : g.cull_angle_sites) {
        addresses.push_back(s.address);
        expected.push_back(s.expected);
    }
    gpu_ws_set_angle_sites(addresses.data(), expected.data(), count_of(addresses));
}

void set_aspect_cone(const GameConfig& g) {
    std::vector<uint32_t> addresses, expected;
    std::vector<int32_t> cosines, object_regs, x_regs, z_regs, y_regs, queue_guard;
    // Every pass appends to all eight vectors, which is why the single count taken from addresses
    // holds for each of them. A new per-site field needs its own push here and its own argument
    // below.
    for (const auto& s : g.aspect_cone_sites) {
        addresses.push_back(s.address);
        expected.push_back(s.expected);
        cosines.push_back(s.cosine_threshold);
        object_regs.push_back(s.object_reg);
        x_regs.push_back(s.x_reg);
        z_regs.push_back(s.z_reg);
        y_regs.push_back(s.y_reg);
        // Stored as 1 or 0 in an int32_t vector, since std::vector<bool> has no data() to pass as
        // an array.
        queue_guard.push_back(s.queue_guard ? 1 : 0);
    }
    // The count covers only the eight per-site arrays. The three queue arrays at the end go
    // without one, so their length has to be agreed between the config type and the callee.
    gpu_ws_set_aspect_cone(addresses.data(), expected.data(), cosines.data(), object_regs.data(), x_regs.data(),
                           z_regs.data(), y_regs.data(), queue_guard.data(), count_of(addresses),
                           g.aspect_cone_forward_addr, g.aspect_cone_object_type_offset,
                           g.aspect_cone_hysteresis_pixels, g.aspect_cone_queue_reserve,
                           g.aspect_cone_queue_count_addrs.data(), g.aspect_cone_queue_capacities.data(),
                           g.aspect_cone_queue_type_masks.data());
}

void set_cull_imms(const GameConfig& g) {
    // The setter is skipped only when both lists are empty. With one filled, the other goes along
    // with a count of 0.
    if (g.cull_screen_w_imms.empty() && g.cull_screen_h_imms.empty()) return;
    // Copying through iterators converts each element to the int32_t that the setter takes.
    std::vector<int32_t> w(g.cull_screen_w_imms.begin(), g.cull_screen_w_imms.end());
    std::vector<int32_t> h(g.cull_screen_h_imms.begin(), g.cull_screen_h_imms.end());
    gpu_ws_set_cull_imms(w.data(), static_cast<int>(w.size()), h.data(), static_cast<int>(h.size()));
}

}  // namespace

// Empty site lists are passed on with a count of 0, except for the cull immediates and the
// backdrop sites, whose setters are not called and so keep what they had.
void merge_widescreen(const GameConfig& g) {
    g_ws_anchor_addr = g.sprite_anchor_addr;
    g_ws_hud_sprt = g.hud_sprt_squash;
    gpu_ws_set_auto_ui_squash(g.auto_ui_squash);
    gpu_ws_set_full_2d(g.full_2d);
    gpu_ws_bg2d_configure(g.bg2d_layer_base, g.bg2d_ring_base, g.bg2d_map_size_addr, g.bg2d_layer_stride_addr,
                          static_cast<int>(g.bg2d_ring_cols), static_cast<int>(g.bg2d_layer_count),
                          static_cast<int>(g.bg2d_layer_struct_stride), static_cast<int>(g.bg2d_packet_cap));
    gpu_ws_set_gte_game_mode(g.gte_game_mode);
    gpu_ws_set_precise_nclip(g.precise_nclip);
    // The accepted state values are copied into an int32_t vector for the call; an empty list is
    // passed as a count of 0.
    std::vector<int32_t> gate(g.gameplay_state_values.begin(), g.gameplay_state_values.end());
    gpu_ws_set_gameplay_state_gate(g.gameplay_state_addr, gate.data(), static_cast<int>(gate.size()));
    g_ws_native_wide = g.native_wide;
    gpu_ws_set_nw_hud_corners(g.nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(g.nw_left_hud_packet_lo, g.nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(g.nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(g.nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(g.nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(g.nw_textured_edges, g.nw_textured_edge_scale);
    // The sense is inverted here: a config that asks for the full mirror turns the fast wide path
    // off.
    gl_renderer_set_wide_fast(!g.nw_full_mirror);
    set_signed_x_bounds(g);
    gpu_ws_set_clear_reveal(g.clear_reveal);
    set_cull_sites(g);
    set_keep_and_angle_sites(g);
    set_aspect_cone(g);
    gte_ws_configure_dome_sites(g.dome_call_sites.data(), count_of(g.dome_call_sites));
    gpu_ws_set_auto_hooks(g.auto_screen_x, g.auto_backdrop);
    set_cull_imms(g);
    // Skipped when empty, so a game without such sites leaves the backdrop setter uncalled.
    if (!g.backdrop_x_sites.empty()) psx_ws_set_backdrop_sites(g.backdrop_x_sites.data(), count_of(g.backdrop_x_sites));
}
