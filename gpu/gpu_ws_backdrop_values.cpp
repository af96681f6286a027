// Value hooks for backdrops that the game positions in code: edge values at
// the interpreter's backdrop edge sites and X coordinates stored at the
// configured backdrop store sites, both moved into widened space.
#include <cstdint>

#include "exec/interp_ws_services.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_backdrop.h"
#include "gpu/gpu_ws_sites.h"

int32_t g_ws_bd_margin = 0;

namespace {

// c + (k * (x - c) +- d / 2) / d, halves rounded away from the centre.
int32_t scale_about(int32_t x, int32_t c, int64_t k, int64_t d) {
    const int64_t v = k * (static_cast<int64_t>(x) - c);
    const int64_t half = d / 2;
    return static_cast<int32_t>(c + (x >= c ? v + half : v - half) / d);
}

}  // namespace

int psx_ws_backdrop_preload() {
    return (ws_auto_backdrop_on_cfg && ws_mode == 2 && gpu_ws_present_native_43() == 0) ? 1 : 0;
}

uint32_t psx_ws_backdrop_value(uint32_t value, int right_side, uint32_t site_value) {
    if (!psx_ws_backdrop_preload()) return value;
    const int from_interp = g_ws_bd_from_interp;
    g_ws_bd_from_interp = 0;
    const int32_t m = g_ws_bd_margin;
    uint32_t result = value;
    if (m < 0)
        result = right_side ? 0x7FFFu : 0u;
    else if (m > 0)
        result = right_side ? value + static_cast<uint32_t>(m) : value - static_cast<uint32_t>(m);
    if (!from_interp) {
        const uint32_t wc = static_cast<int32_t>(site_value) < 0 ? 0u - site_value : site_value;
        ws_bd_ring_append(0, right_side ? 2 : 1, static_cast<int32_t>(wc), static_cast<int32_t>(value),
                          static_cast<int32_t>(result), 0, 0, 0, 0, 0);
    }
    return result;
}

int32_t psx_ws_backdrop_x(int32_t x) {
    x = static_cast<int16_t>(x);
    const int native_43 = gpu_ws_present_native_43();
    int32_t base = 0;
    if (!ws_local_viewport_layout(&base, nullptr, nullptr, nullptr)) base = 0;
    const int32_t w = ws_disp_w();
    const int32_t c = base + w / 2;
    if (ws_mode == 2 && !native_43) {
        if (w <= 0) return x;
        return scale_about(x, c, static_cast<int64_t>(w) + 2 * static_cast<int64_t>(ws_nw_offset()), w);
    }
    if (ws_xnum != ws_xden && !native_43) return scale_about(x, c, ws_xnum, ws_xden);
    return x;
}
