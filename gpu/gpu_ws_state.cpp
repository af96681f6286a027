// Widescreen configuration and the state every widescreen component reads:
// mode, aspect, squeeze ratio, the margin in guest pixels, guard pixels,
// feature switches, and the per-frame count of GTE projections.
#include <cstdint>

#include "core/frame_counters.h"
#include "exec/interp_ws_hooks.h"
#include "exec/interp_ws_services.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_backdrop.h"
#include "gpu/gpu_ws_config.h"
#include "gpu/gpu_ws_sites.h"
#include "gpu/gpu_ws_ui.h"

// Holds the widescreen settings and turns them into the margin, in guest pixels, by which the
// visible area grows on each side. gpu_ws_configure sets mode and aspect and derives the squeeze
// ratio; psx_ws_x_margin combines these with the override, the split layout and the guard pixels
// on each call. The setters normalise their input before storing it, so readers can rely on flags
// of 0 or 1 and guards of 0 to 256. GTE activity is stamped with frame numbers, which lets readers
// judge its age without anything being cleared per frame.
int32_t ws_mode = 0;
int32_t ws_cfg_num = 4, ws_cfg_den = 3;
int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t ws_hud_sprt = 0;
// Negative means no override; 0 is a real override that forces a margin of zero.
int32_t ws_margin_override = -1;
int32_t ws_cull_guard_pixels = 0, ws_activation_guard_pixels = 0;

int32_t ws_full_2d = 0, ws_gte_game_mode_cfg = 0, ws_precise_nclip_cfg = 0, ws_clear_reveal = 0;
int32_t ws_auto_ui_squash = 0;
int32_t ws_nw_hud_corners = 0, ws_nw_hud_tag_rects = 0;
uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
int32_t ws_nw_backdrop = 0, ws_nw_flat_backdrop = 0, ws_nw_phase_backdrop = 0, ws_nw_textured_edges = 0;
int32_t g_ws_tex_edge_pct = 0;
int32_t ws_auto_cull_on_cfg = 0, ws_auto_backdrop_on_cfg = 0;

uint32_t ws_gameplay_state_addr = 0;
int32_t ws_gameplay_state_value_count = 0;
int32_t ws_gameplay_state_values[WS_GAMEPLAY_VALUES_MAX];

int32_t ws_gte_frame = -1;
uint32_t ws_gte_count = 0;
int32_t ws_gte_prev_verts = 0;
// The stamps start at -1000, so follows() does not take them for the frame before one of the first
// frames.
int32_t ws_last_gte_stamp = -1000, ws_last_world3d_stamp = -1000, ws_sust_world3d_stamp = -1000;
int32_t ws_last_tag_stamp = -1000, ws_last_3d_stamp = -1000;


namespace {

constexpr uint32_t k_phys_mask = 0x1FFFFFFFu;

int flag(int v) { return v != 0 ? 1 : 0; }
int32_t clamp_guard(int v) { return v < 0 ? 0 : v > 256 ? 256 : v; }

// Euclid's algorithm. gpu_ws_configure passes positive terms only, so the result is at least 1 and
// can be divided by.
int64_t gcd(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// One frame follows another (stamps compare modulo 2^32).
bool follows(int32_t earlier, int32_t f) { return static_cast<uint32_t>(earlier) + 1u == static_cast<uint32_t>(f); }

}  // namespace

// Returns the widescreen state to its start values. The local viewport is cleared before
// gpu_ws_configure runs, because that call ends in ws_nw_sync_target, which should find the new
// state.
void gpu_ws_reset() {
    ws_margin_override = -1;
    ws_cull_guard_pixels = ws_activation_guard_pixels = 0;
    ws_full_2d = ws_gte_game_mode_cfg = ws_clear_reveal = 0;
    ws_nw_hud_corners = ws_nw_hud_tag_rects = 0;
    ws_nw_left_hud_packet_lo = ws_nw_left_hud_packet_hi = 0;
    ws_nw_backdrop = ws_nw_flat_backdrop = ws_nw_phase_backdrop = ws_nw_textured_edges = 0;
    g_ws_tex_edge_pct = 0;
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    gpu_ws_set_precise_nclip(0);
    // Going through the setter also drops the prepass records, rank and counters, so that no
    // element of the earlier run is still matched.
    gpu_ws_set_auto_ui_squash(0);
    for (uint32_t& r : ws_ui_reject) r = 0;
    ws_ui_rankdrop_count = 0;

    ws_gte_frame = -1;
    ws_gte_count = 0;
    ws_gte_prev_verts = 0;
    ws_last_gte_stamp = ws_last_world3d_stamp = ws_sust_world3d_stamp = -1000;
    ws_last_tag_stamp = ws_last_3d_stamp = -1000;
    ws_ovh_frame = -1;
    ws_ovh_count = ws_ovh_prev = 0;
    ws_last_ovh_stamp = ws_sust_ovh_stamp = -1000;
    s_ws_fmv_frame_cache = -1;
    s_ws_fmv_cached = 0;
    ws_force_2d_env = -1;
    ws_local_viewport_cfg = ws_local_viewport_slot = 0;
    for (WsTagSlot& t : ws_tags) t = WsTagSlot{};
    ws_backdrop_site_n = 0;
    trace_ring_wipe(s_bd_ring);

    ws_cull_sites_reset();
    ws_cone_reset();
    ws_census_reset();
    interp_ws_hooks_reset();
    // Last: the mode and the hook switch follow from everything above.
    ws_auto_cull_on_cfg = ws_auto_backdrop_on_cfg = 0;
    gpu_ws_configure(4, 3, 0, 0, 0);
    ws_refresh_interp_hooks();
}

// The count is cut to 32 bits and may wrap, so ages and successors must be computed in unsigned
// arithmetic, as follows() does.
int32_t ws_frame_now() { return static_cast<int32_t>(static_cast<uint32_t>(s_frame_count)); }

// Folds the site tables and both automatic switches into one flag. It is a snapshot: whoever
// changes one of these inputs has to call this again, as gpu_ws_set_auto_hooks does.
void ws_refresh_interp_hooks() {
    g_ws_interp_hooks = (ws_cull_site_total() > 0 || ws_cone_site_total() > 0 || ws_backdrop_site_total() > 0 ||
                         ws_auto_cull_on_cfg || ws_auto_backdrop_on_cfg)
                            ? 1
                            : 0;
}

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
    ws_mode = mode;
    ws_cfg_num = num <= 0 ? 4 : num;
    ws_cfg_den = den <= 0 ? 3 : den;
    // Mode 1 squeezes X by the ratio of 4:3 to the configured aspect, in lowest terms: 16:9 gives
    // 36/48, stored as 3/4. Other modes keep 1/1, which readers take as no squeeze.
    if (mode == 1) {
        const int64_t a = 4 * static_cast<int64_t>(ws_cfg_den), b = 3 * static_cast<int64_t>(ws_cfg_num);
        const int64_t g = gcd(a, b);
        ws_xnum = static_cast<int32_t>(a / g);
        ws_xden = static_cast<int32_t>(b / g);
    } else {
        ws_xnum = ws_xden = 1;
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    ws_nw_sync_target();
}

int32_t psx_ws_x_margin() {
    // The override wins over mode and aspect, and no guard pixels are added to it.
    if (ws_margin_override >= 0) return ws_margin_override;
    const int64_t num = ws_cfg_num, den = ws_cfg_den;
    if (ws_mode == 2 && 3 * num > 4 * den) {
        int32_t ext = 0;
        int64_t margin;
        if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &ext)) {
            margin = ext;
        } else {
            // Half of the extra width, rounded by adding half the divisor: 16:9 at a display width
            // of 320 gives (36 + 12 * 320) / 72 = 53.
            margin = (4 * den + (3 * num - 4 * den) * ws_disp_w()) / (8 * den);
        }
        return static_cast<int32_t>(margin + ws_cull_guard_pixels);
    }
    if (ws_xnum == ws_xden || gpu_ws_present_native_43()) return 0;
    const int64_t xnum = ws_xnum, xden = ws_xden;
    // The same rounding for the squeezed picture: a ratio of 3/4 gives (1 * 160 + 1) / 3 = 53.
    return static_cast<int32_t>(((xden - xnum) * 160 + xnum / 2) / xnum + ws_cull_guard_pixels);
}

int32_t psx_ws_activation_margin() {
    const int32_t m = psx_ws_x_margin();
    // Guard pixels only extend an existing margin; without one the result stays 0, so an unwidened
    // game keeps its own activation range.
    return m > 0 ? m + ws_activation_guard_pixels : 0;
}

void psx_ws_note_gte_project(int vertices) {
    const int32_t f = ws_frame_now();
    if (ws_gte_frame != f) {
        // The finished count is kept only if that frame came directly before this one; after a gap
        // the previous count is 0.
        ws_gte_prev_verts = follows(ws_gte_frame, f) ? static_cast<int32_t>(ws_gte_count) : 0;
        ws_gte_frame = f;
        ws_gte_count = 0;
    }
    ws_gte_count += static_cast<uint32_t>(vertices);
    if (ws_gte_game_mode_cfg) {
        // In game mode one or two vertices in a frame do not count as 3D activity, and neither
        // stamp is set for them.
        if (ws_gte_count <= 2) return;
        ws_last_gte_stamp = f;
    }
    if (ws_gte_count >= 48 && ws_last_world3d_stamp != f) {
        // Must run before the stamp below is overwritten. If frames 10 and 11 both reach 48
        // vertices, the stamp still reads 10 here, so frame 11 is marked as sustained; a single
        // busy frame is not.
        if (follows(ws_last_world3d_stamp, f)) ws_sust_world3d_stamp = f;
        ws_last_world3d_stamp = f;
    }
}

void gpu_ws_set_full_2d(int on) { ws_full_2d = flag(on); }

void gpu_ws_set_auto_ui_squash(int on) {
    ws_auto_ui_squash = flag(on);
    ws_ui_prepass_count = 0;
    ws_auto_ui_dense = 0;
    ws_auto_ui_candidate_count = 0;
    ws_auto_ui_transform_count = 0;
    ws_ui_prepass_rank = 0xFFFF;
}

void gpu_ws_set_clear_reveal(int on) { ws_clear_reveal = flag(on); }
void gpu_ws_set_gte_game_mode(int on) { ws_gte_game_mode_cfg = flag(on); }

void gpu_ws_set_precise_nclip(int on) {
    ws_precise_nclip_cfg = flag(on);
    gpu_pgxp_rederive_enable();
}

void gpu_ws_set_gameplay_state_gate(uint32_t addr, const int32_t* values, int count) {
    // A null list or negative count becomes an empty list, though the address is still stored. A
    // longer list is cut to the array size, and unused entries are zeroed so no old values remain.
    if (values == nullptr || count < 0) count = 0;
    if (count > WS_GAMEPLAY_VALUES_MAX) count = WS_GAMEPLAY_VALUES_MAX;
    ws_gameplay_state_addr = addr;
    ws_gameplay_state_value_count = count;
    for (int i = 0; i < WS_GAMEPLAY_VALUES_MAX; i++) ws_gameplay_state_values[i] = i < count ? values[i] : 0;
}

void gpu_ws_set_margin_override(int margin) { ws_margin_override = margin; }
void gpu_ws_set_cull_guard_pixels(int pixels) { ws_cull_guard_pixels = clamp_guard(pixels); }
void gpu_ws_set_activation_guard_pixels(int pixels) { ws_activation_guard_pixels = clamp_guard(pixels); }
void gpu_ws_set_nw_hud_corners(int on) { ws_nw_hud_corners = flag(on); }

int gpu_ws_set_nw_hud_tag_rects(int on) {
    ws_nw_hud_tag_rects = flag(on);
    return ws_nw_hud_tag_rects;
}

void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    // Dropping the top three address bits makes the mirrors equal: 0x80012340 and 0xA0012340 both
    // become 0x00012340. Addresses compared with this range need the same mask.
    ws_nw_left_hud_packet_lo = lo & k_phys_mask;
    ws_nw_left_hud_packet_hi = hi & k_phys_mask;
}

void gpu_ws_set_nw_backdrop(int on) { ws_nw_backdrop = flag(on); }
void gpu_ws_set_nw_flat_backdrop(int on) { ws_nw_flat_backdrop = flag(on); }
int gpu_ws_nw_flat_backdrop_enabled() { return ws_nw_flat_backdrop; }
void gpu_ws_set_nw_phase_backdrop(int on) { ws_nw_phase_backdrop = flag(on); }

void gpu_ws_set_nw_textured_edges(int on, int pct) {
    ws_nw_textured_edges = flag(on);
    g_ws_tex_edge_pct = pct;
}

void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop) {
    ws_auto_cull_on_cfg = flag(auto_screen_x);
    ws_auto_backdrop_on_cfg = flag(auto_backdrop);
    ws_refresh_interp_hooks();
}

int psx_ws_auto_cull_on() { return ws_auto_cull_on_cfg; }
