#include "core/dma.h"

int32_t g_dma_exec_depth = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;

// The DMA controller is not modelled yet: registers read 0, writes are accepted.
uint32_t dma_read(uint32_t) { return 0; }
void dma_write(uint32_t, uint32_t) {}
void dma_write_masked(uint32_t, uint32_t, uint32_t) {}
uint32_t dma_cycles_to_internal_event() { return 0xFFFFFFFFu; }
void dma_advance(uint32_t) {}
