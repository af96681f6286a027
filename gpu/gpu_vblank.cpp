// VBlank tick and deferred present: nothing to do until the VBlank module is built.
#include "gpu/gpu.h"

void gpu_vblank_tick() {}
void gpu_vblank_flush_present() {}
void gpu_vblank_clear_deferred_present() {}
