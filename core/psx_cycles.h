// The guest clock and the device scheduler.
#pragma once
#include <cstdint>

extern uint64_t psx_cycle_count;
extern uint32_t g_psx_cyc_batch;
extern uint32_t* g_psx_cyc_local_acc;

uint64_t psx_get_cycle_count();
// Folds pending charges and brings every device to the current cycle; called
// before every I/O register access.
void psx_devices_mmio_sync();
