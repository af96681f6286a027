// The three drawing targets of every primitive, the backdrop stretch of the wide
// target, and the untextured span fill.
#include <algorithm>
#include <cmath>

#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"
#include "gpu/sw_raster.h"

// Builds the description of each drawing target from the current globals, maps backdrop columns
// for the wide surface and fills flat spans. A RasterTarget is a snapshot, so it must be fetched
// again after the draw area, scale or wide target changes.
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
int32_t g_ws_bd_phase_mode = 1;
int32_t g_ws_bd_phase_thresh = 24;

RasterTarget sw_target_vram() { return {g_vram, 1024, 512, 1, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2}; }

bool sw_target_hires(RasterTarget* t) {
    if (!g_hr) return false;
    // The inclusive right and bottom ends must cover the whole last VRAM pixel: at scale 2, x2 =
    // 319 becomes 2 * 320 - 1 = 639.
    const int32_t s = g_scale;
    *t = {g_hr, g_hr_w, g_hr_h, s, s * g_clip_x1, s * g_clip_y1, s * (g_clip_x2 + 1) - 1, s * (g_clip_y2 + 1) - 1};
    return true;
}

bool sw_target_wide(RasterTarget* t) {
    if (!g_wide_cur) return false;
    // Only the rows of the draw area apply here; columns span the entire surface so that drawing
    // can reach the margins.
    const int32_t s = g_scale;
    *t = {g_wide_cur, s * g_wide_w, 512 * s, s, 0, s * g_clip_y1, s * g_wide_w - 1, s * (g_clip_y2 + 1) - 1};
    return true;
}

SwStretch sw_backdrop_stretch() {
    SwStretch st{false, 1.0f, 0.0f};
    if (!g_ws_bd_stretch_on || g_wide_w <= 0) return st;
    if (!psx_ws_prim_in_backdrop()) return st;
    const int32_t n = g_wide_w - 2 * g_wide_off;
    if (n <= 0) return st;
    st.on = true;
    // A positive percentage overrides the automatic factor, which widens the picture to the full
    // surface: 426 / 320 is about 1.33.
    st.factor = g_ws_bd_stretch_pct > 0 ? static_cast<float>(g_ws_bd_stretch_pct) / 100.0f
                                        : static_cast<float>(g_wide_w) / static_cast<float>(n);
    st.centre = static_cast<float>(g_wide_cur_base) + static_cast<float>(n) * 0.5f;
    return st;
}

int32_t sw_stretch_x(const SwStretch& st, int32_t x) {
    // The picture's middle stays fixed. With centre 160 and factor 426 / 320, columns 0 and 320
    // move to -53 and 373.
    const float z = st.centre + (static_cast<float>(x) - st.centre) * st.factor;
    // Rounds halves away from zero on both sides.
    return static_cast<int32_t>(z >= 0.0f ? std::trunc(z + 0.5f) : std::trunc(z - 0.5f));
}

// Fill under blending or the mask check: out of line, so that the plain
// fill keeps a small frame.
[[gnu::noinline]] static bool fill_span_ruled(uint16_t* dst, int n, uint16_t color) {
    enum { k_chunk = 256 };
    uint32_t src[k_chunk];
    // Filled once, as every chunk reads the same colour from the start of src.
    std::fill(src, src + k_chunk, color);
    bool wrote = false;
    for (int i = 0; i < n; i += k_chunk) wrote |= sw_write_span<false>(dst + i, std::min<int>(k_chunk, n - i), src);
    return wrote;
}

bool sw_fill_span(uint16_t* dst, int n, uint16_t color) {
    if (n <= 0) return false;
    if (g_semi_trans_enabled || g_mask_check_bit) return fill_span_ruled(dst, n, color);
    // With no blending or mask check the old pixels do not matter, so the mask bit is merged once
    // for the whole span.
    sw_fill_pixels(dst, n, static_cast<uint16_t>(color | (g_mask_set_bit ? 0x8000u : 0u)));
    return true;
}
