// The DMA controller: seven channels between guest RAM and the devices, their
// registers at 0x1F801080-0x1F8010F4, and interrupt line 3.
#pragma once
#include <cstdint>

enum : uint32_t { DMA_CHANNELS = 7, DMA_SNAPSHOT_BYTES = 249 };

// Register access by physical, word-aligned address. Sub-word stores pass the
// value already shifted into its lane and the lane mask.
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);

void dma_init();

// Clock side: progress by elapsed cycles, and the cycles to the next thing the
// controller must do (0xFFFFFFFF = idle).
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event();
// Estimated cycles to the next channel completion while I_MASK (mask) enables
// line 3; the deliverable form counts only channels whose completion sets a flag.
uint32_t dma_cycles_to_irq(uint32_t mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);

int dma_cdrom_transfer_active();
uint32_t dma_get_dicr();  // read form
uint32_t dma_get_dpcr();

// The 249-byte DMA section. A null buffer writes nothing. Reading refuses a
// null buffer, any other size, and a section whose flags, phases, counts or
// lengths the controller could not have produced; a refused section changes
// nothing. Check says whether read would take a section, and changes nothing.
uint32_t dma_snapshot_bytes();
void dma_snapshot_write(uint8_t* buffer);
int dma_snapshot_check(const uint8_t* buffer, uint32_t size);
int dma_snapshot_read(const uint8_t* buffer, uint32_t size);

// What the DMA controller is doing right now, read by the bus and the interrupt check.
extern int32_t g_dma_exec_depth;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;
