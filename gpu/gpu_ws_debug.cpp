// The widescreen debug record, read by the presenter's frame ring and the
// debug commands.
#include "core/frame_counters.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_config.h"
#include "gpu/gpu_ws_sites.h"

namespace {

// Whether this frame counts as gameplay by the gate's evidence alone.
int32_t gate_state(int32_t f) {
    // A configured state word decides alone; the switches and stamps below are then not consulted.
    if (ws_gameplay_gate_configured()) return ws_gameplay_state_allowed();
    if (ws_force_2d() || ws_full_2d) return 1;
    const uint32_t now = static_cast<uint32_t>(f);
    // The age is an unsigned difference: at frame 100 a stamp of 55 is 45 frames old and still
    // counts, 54 does not, and a stamp ahead of the current frame wraps to a huge age and fails.
    if (ws_gte_game_mode_cfg && now - static_cast<uint32_t>(ws_last_gte_stamp) <= 45) return 1;
    return now - static_cast<uint32_t>(ws_last_tag_stamp) <= 2 ? 1 : 0;
}

}  // namespace

void gpu_ws_get_debug(GpuWsDebugInfo* out) {
    if (out == nullptr) return;
    *out = GpuWsDebugInfo{};
    const int32_t native_43 = gpu_ws_present_native_43();
    const int32_t margin = psx_ws_x_margin();
    // Differing projection terms mean a squeeze is in force; active also requires that the gate is
    // not holding the picture at 4:3.
    out->squeeze_active = ws_xnum != ws_xden ? 1 : 0;
    out->active = out->squeeze_active && native_43 == 0 ? 1 : 0;
    out->gate = gate_state(ws_frame_now());
    out->native_43 = native_43;
    out->x_margin = margin;
    // The guard only enlarges an existing margin: 53 with a guard of 32 gives 85, but a margin of
    // 0 stays 0.
    out->activation_margin = margin > 0 ? margin + ws_activation_guard_pixels : 0;
    out->xnum = ws_xnum;
    out->xden = ws_xden;
    out->mode = ws_mode;
    out->nw_extra = 2 * ws_nw_offset();
    out->frame = s_frame_count;
    out->last_tag_stamp = ws_last_tag_stamp;
    out->last_3d_stamp = ws_last_3d_stamp;
    out->gte_prev_verts = ws_gte_prev_verts;
    out->sust_world3d_stamp = ws_sust_world3d_stamp;
    out->ovh_prev = ws_ovh_prev;
    out->sust_ovh_stamp = ws_sust_ovh_stamp;
    out->auto_ui_squash = ws_auto_ui_squash;
    out->ui_dense = ws_auto_ui_dense;
    // 0xFFFF is the internal mark for no rank and is reported as -1.
    out->ui_prepass_rank = ws_ui_prepass_rank == 0xFFFF ? -1 : ws_ui_prepass_rank;
    out->ui_candidates = ws_auto_ui_candidate_count;
    out->ui_transforms = ws_auto_ui_transform_count;
    // The cone_ fields are not assigned above, so this call has to come after the record was
    // zeroed.
    ws_cone_debug_fill(out);
}
