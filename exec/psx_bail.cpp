#include "exec/psx_bail.h"

uint32_t g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_flattened = 0;

// The ledger is not kept yet.
void psx_bail_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
