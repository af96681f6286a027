#pragma once
#include <cstdint>

uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);

// What the DMA controller is doing right now, read by the bus and the interrupt check.
extern int32_t g_dma_exec_depth;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

// Scheduler interface: cycles to the controller's next internal event
// (0xFFFFFFFF idle), and the step by n cycles.
uint32_t dma_cycles_to_internal_event();
void dma_advance(uint32_t n);
