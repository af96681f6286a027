#include "exec/psx_bail.h"

// Neutral until the bail ledger lands: nothing is recorded.
uint32_t g_psx_call_bail = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_psx_bail_anomaly = 0;
void psx_bail_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
