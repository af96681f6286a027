// The host-stack bail shared by the dispatcher, the interpreter, interrupt
// delivery, the run loop and overlay code (which gets their addresses, so the
// widths are fixed), and the ledger of bail sites.
#pragma once
#include <cstdint>

extern uint32_t g_psx_call_bail;      // nonzero while a bail unwinds
extern uint64_t g_psx_bail_first;     // bails raised
extern uint64_t g_psx_bail_resolved;  // bails that found their frame
extern uint64_t g_psx_bail_flattened; // bails the outermost dispatcher absorbed

// Counts one bail: the return address and sp the call expected, the ra and sp found.
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
