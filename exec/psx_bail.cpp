/*
 * Keeps diagnostics about bails in fixed static storage: the first bail, a hash table of counts
 * per site and target, and the first sighting of a guest ra of 1. Recording fills the first-bail
 * latch and then the table, and the heartbeat reads the most counted slot. The number of filled
 * slots also tells the reader and the reset whether the table needs touching at all.
 */
#include "exec/psx_bail.h"

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"


static int s_bail_first_latched = 0;
uint32_t g_bail_first_site_ra = 0;
uint32_t g_bail_first_site_sp = 0;
uint32_t g_bail_first_wild_pc = 0;
uint32_t g_bail_first_guest_sp = 0;
uint32_t g_bail_first_frame = 0;
int g_bail_first_in_exc = 0;

int g_ra_tw_latched = 0;
uint32_t g_ra_tw_site = 0;
uint32_t g_ra_tw_prev_ra = 0;
uint32_t g_ra_tw_pc = 0;
uint32_t g_ra_tw_frame = 0;
uint32_t g_ra_tw_sp = 0;
int g_ra_tw_in_exc = 0;

static BailLedgerEntry s_bail_ledger[PSX_BAIL_LEDGER_SLOTS];
// Counts filled slots, so it stops at 1024 and leaves out keys that found no slot.
static uint32_t s_bail_unique = 0;

// Keeps the low 32 bits of the frame counter, so stamps wrap on a very long run.
static uint32_t frame_low() { return static_cast<uint32_t>(s_frame_count); }

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    if (!s_bail_first_latched) {
        g_bail_first_site_ra = site_ra;
        g_bail_first_site_sp = site_sp;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = frame_low();
        g_bail_first_in_exc = psx_get_in_exception();
        s_bail_first_latched = 1;
    }
    // The mask works as a modulo only while the slot count is a power of two.
    uint32_t home = ((site_ra * 0x9E3779B1u) ^ (wild_pc * 0x9E37u)) & (PSX_BAIL_LEDGER_SLOTS - 1);
    for (uint32_t i = 0; i < PSX_BAIL_LEDGER_PROBES; ++i) {
        // Probing wraps at the table's end: from home 1020 the 16 probes visit 1020 to 1023, then
        // 0 to 11.
        BailLedgerEntry& e = s_bail_ledger[(home + i) & (PSX_BAIL_LEDGER_SLOTS - 1)];
        // Slots are never freed singly, so an empty one proves that the key is not stored further
        // along the probe path.
        if (!e.used) {
            e = BailLedgerEntry{site_ra, wild_pc, site_sp, guest_sp, 1, frame_low(), 1};
            ++s_bail_unique;
            return;
        }
        if (e.site_ra == site_ra && e.wild_pc == wild_pc) {
            ++e.count;
            return;
        }
    }
    // Every probed slot holds another key: the home slot absorbs the count.
    ++s_bail_ledger[home].count;
}

void psx_bail_ledger_top(uint32_t* out_site_ra, uint32_t* out_wild_pc, uint32_t* out_site_sp,
                         uint32_t* out_guest_sp, uint64_t* out_count, uint32_t* out_unique) {
    // An empty ledger is not scanned: the heartbeat asks ten times a second,
    // and reading the table would map pages a run that never bails leaves alone.
    const BailLedgerEntry* best = nullptr;
    // The strict comparison keeps the earlier slot on a tie. A count can include bails of other
    // keys that found their probe range full.
    if (s_bail_unique)
        for (const BailLedgerEntry& e : s_bail_ledger)
            if (e.used && (!best || e.count > best->count)) best = &e;
    // An empty ledger reports zeros through this entry, so callers need no separate case.
    const BailLedgerEntry none{};
    if (!best) best = &none;
    if (out_site_ra) *out_site_ra = best->site_ra;
    if (out_wild_pc) *out_wild_pc = best->wild_pc;
    if (out_site_sp) *out_site_sp = best->site_sp;
    if (out_guest_sp) *out_guest_sp = best->guest_sp;
    if (out_count) *out_count = best->count;
    if (out_unique) *out_unique = s_bail_unique;
}

const BailLedgerEntry* psx_bail_ledger_slots() { return s_bail_ledger; }

void psx_bail_ledger_reset() {
    if (s_bail_unique)  // every slot is still empty otherwise
        for (BailLedgerEntry& e : s_bail_ledger) e = BailLedgerEntry{};
    s_bail_unique = 0;
    s_bail_first_latched = 0;
    g_bail_first_site_ra = g_bail_first_site_sp = g_bail_first_wild_pc = g_bail_first_guest_sp = 0;
    g_bail_first_frame = 0;
    g_bail_first_in_exc = 0;
    g_ra_tw_latched = g_ra_tw_in_exc = 0;
    g_ra_tw_site = g_ra_tw_prev_ra = g_ra_tw_pc = g_ra_tw_frame = g_ra_tw_sp = 0;
}

void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    // Fires on the change to 1, not while ra stays 1, and then stays quiet until the ledger reset.
    // The caller must therefore pass the ra from before the step.
    if (g_ra_tw_latched || ctx->gpr[31] != 1 || prev_ra == 1) return;
    g_ra_tw_site = site;
    g_ra_tw_prev_ra = prev_ra;
    g_ra_tw_pc = pc;
    g_ra_tw_frame = frame_low();
    g_ra_tw_in_exc = psx_get_in_exception();
    g_ra_tw_sp = ctx->gpr[29];
    g_ra_tw_latched = 1;
}
