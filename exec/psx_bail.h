// The host-stack bail: its flag and the counters the ledger keeps.
#pragma once
#include <cstdint>

extern uint32_t g_psx_call_bail;        // nonzero while a bail unwinds
extern uint64_t g_psx_bail_flattened;   // bails absorbed by the outermost dispatcher
extern uint64_t g_psx_bail_anomaly;     // bails still raised when an interrupt was delivered

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
