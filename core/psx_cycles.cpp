#include "core/psx_cycles.h"

uint64_t psx_cycle_count = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;

uint64_t psx_get_cycle_count() {
    return psx_cycle_count + g_psx_cyc_batch + (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0u);
}

// Devices are not scheduled yet; there is nothing to bring up to date.
void psx_devices_mmio_sync() {}
