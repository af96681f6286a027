// The vertical-blank query routine performed natively. The sequence below
// charges exactly what the routine's generated code charges, instruction by
// instruction, so the guest clock stays where the compiled routine would
// leave it; only the two hardware register reads are replaced by their timing.
#include "disc/vsync_query_hle.h"

#include <cinttypes>
#include <cstdio>

#include "core/interrupts.h"
#include "core/psx_inline.h"
#include "disc/cdrom.h"
#include "exec/generated_abi.h"
#include "exec/precise_slice.h"
#include "exec/psx_dispatch.h"

namespace {

constexpr int32_t k_max_sites = 48;
constexpr uint32_t k_gpustat_port = 0x1F801814u;
constexpr uint32_t k_timer1_count_port = 0x1F801110u;
constexpr uint32_t k_var_page = 0x80090000u;  // the high half the routine loads before each variable
// Distances in cycles that maybe_jump_to_event accepts, both ends included: 65 and 1,200,000 jump,
// 64 and 1,200,001 do not.
constexpr uint32_t k_min_jump = 65;
constexpr uint32_t k_max_jump = 1200000;

struct SiteList {
    uint32_t sites[k_max_sites];
    int32_t count;
};

int32_t s_enabled = 1;
int32_t s_horizon_enabled = 1;
int32_t s_extra_horizon_enabled = 1;
int32_t s_horizon_any = 0;

// What try compares and passes on; enter works from its own arguments and does not look at these.
uint32_t s_cfg_func = 0;
uint32_t s_cfg_counter = 0;
uint32_t s_cfg_gpustat_ptr = 0;
uint32_t s_cfg_timer1_ptr = 0;
uint32_t s_cfg_timer1_cache = 0;

// psx_vsync_query_hle_configure leaves both lists as they are, so sites stay registered when the
// routine's addresses change.
SiteList s_horizon_sites = {};
SiteList s_extra_horizon_sites = {};

// s_calls is the sum of s_handled and the three fallback counts, since enter raises exactly one of
// those on each way out.
uint64_t s_calls = 0, s_handled = 0, s_fallback_mode = 0, s_fallback_diagnostic = 0, s_fallback_layout = 0;
uint64_t s_horizon_hits = 0, s_horizon_cycles = 0, s_extra_horizon_hits = 0, s_extra_horizon_cycles = 0;

bool site_listed(const SiteList& list, uint32_t ra) {
    for (int32_t i = 0; i < list.count; ++i)
        if (list.sites[i] == ra) return true;
    return false;
}

void site_add(SiteList& list, uint32_t ra) {
    // A full list drops the new site silently, which keeps count at or below 48 and the write
    // below in bounds.
    if (ra == 0 || list.count >= k_max_sites || site_listed(list, ra)) return;
    list.sites[list.count++] = ra;
}

enum SiteClass { SITE_NONE = 0, SITE_MAIN = 1, SITE_EXTRA = 2 };

// Skips the wait to the next device event when the drive is loading and the
// call comes from a site that allows it.
void maybe_jump_to_event(SiteClass cls) {
    if (!s_horizon_enabled || !cdrom_load_in_progress()) return;
    // With s_horizon_any set, a caller in neither list jumps too; otherwise the main list needs no
    // further switch, while the extra list has its own.
    if (!(s_horizon_any || cls == SITE_MAIN || (cls == SITE_EXTRA && s_extra_horizon_enabled))) return;
    uint32_t n = cycles_to_next_event();
    // When the next event is too near, the drive's own interrupt is tried as the target: with 40
    // cycles to the event and 5,000 to the interrupt, the clock moves 5,000, past the nearer
    // event.
    if (n < k_min_jump) {
        n = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (n < k_min_jump || n == PSX_EVENT_NONE) return;
    }
    if (n > k_max_jump) return;
    psx_advance_cycles(n);
    if (cls == SITE_EXTRA) {
        s_extra_horizon_hits += 1;
        s_extra_horizon_cycles += n;
    } else {
        s_horizon_hits += 1;
        s_horizon_cycles += n;
    }
}

void store(CPUState* ctx, uint32_t pc, uint32_t address, uint32_t value) {
    // Set ahead of the write, so whatever the write sets off sees this store's pc and not an
    // earlier one.
    g_debug_last_store_pc = pc;
    ctx->mem_write_word(address, value);
}

// The routine's query path, from its entry e to its return.
void run_query_path(CPUState* ctx, uint32_t e, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                    uint32_t timer1_cache) {
    uint32_t* r = ctx->gpr;
    // One fetch call stands for a 16-byte block, and the steps and loads up to the next fetch
    // charge the instructions in it, at most four.
    psx_icache_fetch(ctx, e);
    psx_cyc_step(ctx, 0x4);
    r[2] = k_var_page;
    r[2] = psx_cyc_load_word(ctx, gpustat_ptr, 2, 0x4);
    psx_cyc_step(ctx, 0x8);
    r[3] = k_var_page;
    r[3] = psx_cyc_load_word(ctx, timer1_ptr, 3, 0x8);

    psx_icache_fetch(ctx, e + 0x10);
    psx_cyc_step(ctx, 0x20000000);
    r[29] -= 32;
    // The mask has one bit per register the instruction uses: 0xA0000000 is bits 31 and 29, the ra
    // being stored and the sp it is stored through.
    psx_cyc_step(ctx, 0xA0000000);
    store(ctx, e + 0x14, r[29] + 24, r[31]);
    psx_cyc_step(ctx, 0x20020000);
    store(ctx, e + 0x18, r[29] + 20, r[17]);
    psx_cyc_step(ctx, 0x20010000);
    store(ctx, e + 0x1C, r[29] + 16, r[16]);

    psx_icache_fetch(ctx, e + 0x20);
    // Both port reads are charged but yield 0. Neither zero reaches the caller: r16 is reloaded
    // from the stack, and r2 is overwritten with the count before the return.
    psx_cyc_load_word_timing_only(ctx, k_gpustat_port, 16, 0x4);
    r[16] = 0;
    psx_cyc_load_word_timing_only(ctx, k_timer1_count_port, 2, 0x8);
    r[2] = 0;
    psx_cyc_step(ctx, 0x8);
    r[3] = k_var_page;
    r[3] = psx_cyc_load_word(ctx, timer1_cache, 3, 0x8);

    psx_icache_fetch(ctx, e + 0x30);
    psx_cyc_step(ctx, 0x1);
    psx_cyc_step(ctx, 0xC);
    r[2] -= r[3];
    psx_cyc_step(ctx, 0x10);  // the branch on a0: the query mode goes on at +0x40
    psx_cyc_step(ctx, 0x20004);
    // With a cached value of 0x10 the difference is 0xFFFFFFF0 and r17 gets 0xFFF0; the reload
    // from the stack puts the caller's r17 back.
    r[17] = r[2] & 0xFFFFu;
    psx_check_interrupts_at(ctx, e + 0x40);

    psx_icache_fetch(ctx, e + 0x40);
    psx_cyc_step(ctx, 0x4);
    r[2] = k_var_page;
    // This is the routine's return value; nothing further down in this function writes r2.
    r[2] = psx_cyc_load_word(ctx, counter, 2, 0x4);
    psx_cyc_step(ctx, 0x0);
    psx_cyc_step(ctx, 0x1);
    psx_check_interrupts_at(ctx, e + 0x130);

    psx_icache_fetch(ctx, e + 0x130);
    // The reloads use the lowered sp, so they have to come before the 32 bytes are given back, and
    // r31 must be restored before it serves as the resume address below.
    r[31] = psx_cyc_load_word(ctx, r[29] + 24, 31, 0x20000000);
    r[17] = psx_cyc_load_word(ctx, r[29] + 20, 17, 0x20000000);
    r[16] = psx_cyc_load_word(ctx, r[29] + 16, 16, 0x20000000);
    psx_cyc_step(ctx, 0x20000000);
    r[29] += 32;

    psx_icache_fetch(ctx, e + 0x140);
    psx_cyc_step(ctx, 0x80000001);
    psx_cyc_step(ctx, 0x1);
    psx_check_interrupts_at(ctx, r[31]);
    ctx->pc = r[31];
}

}  // namespace

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache) {
    // The game dispatcher asks the stand-in before every generated function;
    // without a routine to replace there is nothing to ask.
    psx_game_dispatch_set_stand_in(func ? psx_vsync_query_hle_try : nullptr);
    s_cfg_func = func;
    s_cfg_counter = counter;
    s_cfg_gpustat_ptr = gpustat_ptr;
    s_cfg_timer1_ptr = timer1_ptr;
    s_cfg_timer1_cache = timer1_cache;
}

int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache) {
    s_calls += 1;
    if (!s_enabled || ctx->gpr[4] != 0xFFFFFFFFu) {  // any mode but the count query
        s_fallback_mode += 1;
        return 0;
    }
    if (g_precise_mode) {
        s_fallback_diagnostic += 1;
        return 0;
    }
    // The guest may have moved its variables: then the routine is not the one this fits.
    if (ctx->mem_read_word(gpustat_ptr) != k_gpustat_port || ctx->mem_read_word(timer1_ptr) != k_timer1_count_port) {
        s_fallback_layout += 1;
        return 0;
    }
    s_handled += 1;
    const uint32_t ra = ctx->gpr[31];
    // An address in both lists counts as a main site, so the extra switch cannot hold it back.
    const SiteClass cls = site_listed(s_horizon_sites, ra)         ? SITE_MAIN
                          : site_listed(s_extra_horizon_sites, ra) ? SITE_EXTRA
                                                                   : SITE_NONE;
    // The jump goes first, so the path's interrupt check at +0x40 follows it and still precedes
    // the counter load: a count changed by a handler run there is the one returned.
    maybe_jump_to_event(cls);
    run_query_path(ctx, func, counter, gpustat_ptr, timer1_ptr, timer1_cache);
    return 1;
}

int psx_vsync_query_hle_try(CPUState* ctx, uint32_t address) {
    // Without the zero test, a call to address 0 would match an unconfigured entry.
    if (address != s_cfg_func || s_cfg_func == 0) return 0;
    return psx_vsync_query_hle_enter(ctx, s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr,
                                     s_cfg_timer1_cache);
}

int psx_vsync_query_hle_set_enabled(int on) { return s_enabled = on != 0; }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return s_horizon_enabled = on != 0; }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) { return s_extra_horizon_enabled = on != 0; }
int psx_vsync_query_hle_set_horizon_any(int on) { return s_horizon_any = on != 0; }

void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra) { site_add(s_horizon_sites, ra); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra) { site_add(s_extra_horizon_sites, ra); }

int psx_vsync_query_hle_stats_json(char* buf, int size) {
    // A size of 0 or less becomes 0, so nothing is written and the result is the length the text
    // would need.
    return std::snprintf(buf, size_t(size > 0 ? size : 0),
                         "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                         "\"calls\":%" PRIu64 ",\"handled\":%" PRIu64 ",\"fallback_mode\":%" PRIu64
                         ",\"fallback_diagnostic\":%" PRIu64 ",\"fallback_layout\":%" PRIu64
                         ",\"horizon_sites\":%d,\"horizon_hits\":%" PRIu64 ",\"horizon_cycles\":%" PRIu64
                         ",\"extra_horizon_sites\":%d,\"extra_horizon_hits\":%" PRIu64
                         ",\"extra_horizon_cycles\":%" PRIu64,
                         s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, s_calls, s_handled,
                         s_fallback_mode, s_fallback_diagnostic, s_fallback_layout, s_horizon_sites.count,
                         s_horizon_hits, s_horizon_cycles, s_extra_horizon_sites.count, s_extra_horizon_hits,
                         s_extra_horizon_cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
    if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}
