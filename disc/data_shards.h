// Data-shard recording notes from the memory bus and the thread scheduler.
#pragma once
#include <cstdint>

struct CPUState;

extern int g_ds_recording;
void ds_note_read(uint32_t address, uint32_t size);
void ds_note_write(uint32_t address, uint32_t size);
void ds_note_dma_write();
void ds_note_thread_switch();

// Host replacement of the vsync-query routine; nonzero when it ran the call.
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t address);
