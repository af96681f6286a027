// Widescreen services not built yet: no backdrop or sprite-tag site is
// configured and nothing is tagged.
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_sites.h"

int g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;

int psx_ws_prim_in_backdrop() { return 0; }
int32_t ws_backdrop_site_total() { return 0; }
int psx_ws_is_backdrop_site(uint32_t) { return 0; }
int16_t psx_ws_backdrop_x(int16_t x) { return x; }
int psx_ws_backdrop_preload() { return 0; }
uint32_t psx_ws_backdrop_value(uint32_t value, int, uint32_t) { return value; }
void psx_ws_backdrop_ring_note(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint16_t, uint16_t, uint8_t,
                               uint32_t, uint32_t) {}

int32_t ws_disp_h() {
    if (v_display_y1 >= v_display_y2) return vres ? 480 : 240;
    const int32_t rows = v_display_y2 - v_display_y1;
    if (!vres) return rows;
    return 2 * rows > 512 ? 512 : 2 * rows;
}

int psx_ws_prim_is_tagged() { return 0; }
int ws_sprite_tag_find(uint32_t, int32_t*) { return 0; }
