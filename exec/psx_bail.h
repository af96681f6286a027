// The host-stack bail: nested host frames (interrupt handlers, interpreted calls
// into native code, fall-throughs) whose guest call no longer matches the guest
// state unwind one by one until a frame that expects that state takes over, or
// the outermost dispatcher flattens the chain. The flag and counters are shared
// with the interpreter, interrupt delivery, the run loop and overlay libraries
// (which receive their addresses, so their widths are fixed). The ledger counts
// each distinct bail site and target for the freeze heartbeat.
#pragma once
#include <cstdint>

#include "core/run_state.h"

struct CPUState;


// The first bail of the run, latched by the first psx_bail_record.
extern uint32_t g_bail_first_site_ra;
extern uint32_t g_bail_first_site_sp;
extern uint32_t g_bail_first_wild_pc;
extern uint32_t g_bail_first_guest_sp;
extern uint32_t g_bail_first_frame;
extern int g_bail_first_in_exc;

// The first moment the guest ra held 1.
extern int g_ra_tw_latched;
extern uint32_t g_ra_tw_site;
extern uint32_t g_ra_tw_prev_ra;
extern uint32_t g_ra_tw_pc;
extern uint32_t g_ra_tw_frame;
extern uint32_t g_ra_tw_sp;
extern int g_ra_tw_in_exc;

enum : uint32_t { PSX_BAIL_LEDGER_SLOTS = 1024, PSX_BAIL_LEDGER_PROBES = 16 };

struct BailLedgerEntry {
    uint32_t site_ra;  // key
    uint32_t wild_pc;  // key
    uint32_t site_sp;  // of the record that took the slot
    uint32_t guest_sp;
    uint64_t count;
    uint32_t first_frame;
    uint8_t used;
};

// Counts one bail of (site_ra, wild_pc); at most 16 probes, no allocation.
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
// The most counted slot (ties: the lowest); every output may be null.
void psx_bail_ledger_top(uint32_t* out_site_ra, uint32_t* out_wild_pc, uint32_t* out_site_sp,
                         uint32_t* out_guest_sp, uint64_t* out_count, uint32_t* out_unique);
// Read-only view of the ledger for diagnostics and tests.
const BailLedgerEntry* psx_bail_ledger_slots();
// Empties the ledger and unlatches the first bail and the ra tripwire, as at start-up.
void psx_bail_ledger_reset();
void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site);
