// Neutral diagnostics: nothing is recorded until the packet ring is built.
#include "gpu/gpu_debug.h"

uint32_t gp0_ring_record(const uint32_t*, int) { return 0; }
void gpu_hist_a0_open(int, int, int, int) {}
void gpu_hist_c0_open(int, int, int, int) {}
void gpu_hist_a0_note_word(uint32_t) {}
void gpu_hist_a0_close() {}
void gpu_hist_c0_note_word(uint32_t, int) {}

#include "gpu/gpu.h"
void gpu_pgxp_rederive_enable() {}
