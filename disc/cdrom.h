// CD-ROM controller as the bus, the scheduler and DMA channel 3 use it.
#pragma once
#include <cstdint>

uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_advance(uint32_t n);
uint32_t cdrom_dma_sector_word_count();
int cdrom_dma_ready();
uint32_t cdrom_dma_read();
void cdrom_notify_game_started();
int32_t cdrom_get_setloc_lba();

struct CdromDebugSnapshot {
    uint8_t index;
    uint8_t status;
    uint8_t mode;
    uint8_t request;
    uint8_t irq_enable;
    uint8_t irq_flags;
    uint8_t reading;
    uint8_t sector_available;
    uint32_t sector_read_pos;
    uint32_t sector_size;
    int32_t last_lba;
    uint32_t last_size;
    uint32_t last_mode;
    uint64_t ring_pushed;
    uint64_t ring_popped;
    uint64_t ring_starved;
};
CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* record);
