// Widescreen state and queries used inside the GPU module and by the renderers.
#pragma once
#include <cstdint>

extern int32_t ws_mode;          // 0 off, 1 squeeze, 2 native wide
extern int32_t ws_clear_reveal;  // clear wide margins when the display is re-enabled

void gpu_ws_set_clear_reveal(int on);
// Classifies the primitive being drawn: 0 not backdrop, 1 or 2 backdrop.
int psx_ws_prim_in_backdrop();
// Re-selects the native-wide drawing target after the drawing area changed.
void ws_nw_sync_target();
