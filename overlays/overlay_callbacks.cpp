// Runtime entries of the overlay callback table owned by this module.

#include "core/pgxp.h"
#include "overlays/overlay_abi.h"

// Libraries receive this as a bare array, so position alone tells the hooks apart. Changing the
// order breaks libraries already compiled.
void* const pgxp_hooks_table[5] = {
    reinterpret_cast<void*>(&psx_pgxp_load),   reinterpret_cast<void*>(&psx_pgxp_store),
    reinterpret_cast<void*>(&psx_pgxp_alu),    reinterpret_cast<void*>(&psx_pgxp_muldiv),
    reinterpret_cast<void*>(&psx_pgxp_cop2),
};

int g_native_bad_entry = 0;
static uint64_t s_bad_entry_count = 0;
static uint32_t s_bad_entry_owner = 0;
static uint32_t s_bad_entry_pc = 0;

void bad_entry_reset() {
    s_bad_entry_count = 0;
    s_bad_entry_owner = s_bad_entry_pc = 0;
}

// Runs inside the native call. run_native_candidate tests the flag after the call returns, clears
// it and reports the dispatch as interpreted; the statistics here keep adding up.
void psx_native_bad_entry(CPUState*, uint32_t owner_entry, uint32_t pc) {
    ++s_bad_entry_count;
    s_bad_entry_owner = owner_entry;
    s_bad_entry_pc = pc;
    g_native_bad_entry = 1;
}

void overlay_native_bad_entry_stats(uint64_t* count, uint32_t* last_owner, uint32_t* last_pc) {
    if (count) *count = s_bad_entry_count;
    if (last_owner) *last_owner = s_bad_entry_owner;
    if (last_pc) *last_pc = s_bad_entry_pc;
}
