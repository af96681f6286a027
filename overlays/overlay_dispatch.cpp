// Native overlay dispatch: which registered candidate may run a guest address,
// the proof that RAM still holds the code it was compiled from, and the call.
#include <cstring>

#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "diag/debug_server.h"
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "exec/psx_dispatch.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loader_internal.h"
#include "platform/page_map.h"
#include "state/state_hooks.h"

OverlayDispatchStats g_ovl_stats;
int g_ovl_native_exec = 1;
// Physical addresses; only the first g_ovl_native_block_n are in use.
uint32_t g_ovl_native_block[NATIVE_BLOCK_CAP];
int g_ovl_native_block_n = 0;
// A ring addressed by the low bits of the sequence number, so its capacity has to be a power of
// two.
PLATFORM_LARGE_STATIC OverlayNativeRingEntry g_ovl_nring[NATIVE_RING_CAP];
uint64_t g_ovl_nring_seq = 0;
uint32_t g_ovl_native_inprogress = 0;
OverlayHotSlot g_ovl_native_hot[HOT_SLOTS];

PLATFORM_LARGE_STATIC static OverlayLazyMissSlot s_lazy_miss[LAZY_MISS_SLOTS];
static OverlayRangeCacheSlot s_range_cache[RANGE_CACHE_SLOTS];
// Candidates whose native code is running now, outermost first. overlay_loader_active_write_check
// uses it to find running code that gets overwritten.
static int32_t s_active_stack[ACTIVE_STACK_CAP];
// Counts real nesting and may exceed the capacity of the array.
static int s_active_depth = 0;

// ---- Candidate probe (diagnostics) ----
struct CandidateProbe {
    uint32_t address;
    uint32_t hits;
    uint32_t found;
    // -2 until the probed address is first looked up, then -1 when no candidate covered it.
    int32_t index;
    int32_t ranges;
    int32_t matched;
    // -1 nothing yet, 0 no candidate, 1 validation failed, 2 run natively, 3 candidate touches
    // devices, 4 native execution off or blocked, 5 held back for diffing.
    int32_t outcome;
    int32_t in_range;
    int armed;
};
static CandidateProbe s_probe;

void overlay_loader_cps_probe_set(uint32_t address) {
    s_probe = CandidateProbe{address & 0x1FFFFFFFu, 0, 0, -2, -1, -1, -1, 0, 1};
}

void overlay_loader_cps_probe_get(uint32_t* address, uint32_t* count, uint32_t* found, int32_t* index,
                                  int32_t* ranges, int32_t* matched, int32_t* outcome, int32_t* in_range) {
    if (address) *address = s_probe.address;
    if (count) *count = s_probe.hits;
    if (found) *found = s_probe.found;
    if (index) *index = s_probe.index;
    if (ranges) *ranges = s_probe.ranges;
    if (matched) *matched = s_probe.matched;
    if (outcome) *outcome = s_probe.outcome;
    if (in_range) *in_range = s_probe.in_range;
}

static bool probe_armed_for(uint32_t b) { return s_probe.armed && s_probe.address == b; }

static void probe_outcome(uint32_t b, int32_t outcome) {
    if (probe_armed_for(b)) s_probe.outcome = outcome;
}

static void probe_candidate(uint32_t b, int c) {
    if (!probe_armed_for(b)) return;
    ++s_probe.hits;
    s_probe.index = c;
    int in_range = 0;
    for (int i = 0; i < g_ovl_cand_n; ++i) {
        const OverlayCandidate& k = g_ovl_cand[i];
        if (k.state == CAND_BLACKLISTED) continue;
        for (int r = 0; r < k.range_count; ++r) {
            if (b >= k.starts[r] && b - k.starts[r] < k.lengths[r]) {
                // A candidate counts once, even if several of its ranges contain the address.
                ++in_range;
                break;
            }
        }
    }
    s_probe.in_range = in_range;
    if (c >= 0) {
        s_probe.found = g_ovl_cand[c].entry;
        s_probe.ranges = g_ovl_cand[c].range_count;
    } else {
        s_probe.outcome = 0;
    }
}

// ---- Lazy-miss and range caches ----

void lazy_miss_clear() { memset(s_lazy_miss, 0, sizeof s_lazy_miss); }

void range_cache_reset() {
    for (OverlayRangeCacheSlot& s : s_range_cache) s = {0, 0, -1};
}

// Raising the generation makes all recorded misses stale at once, without touching the table. Zero
// is skipped because cleared slots hold it; on wrap-around the table is cleared, so that very old
// slots cannot match again.
void lazy_loader_gen_bump() {
    if (++g_ovl_lazy_loader_gen == 0) {
        lazy_miss_clear();
        g_ovl_lazy_loader_gen = 1;
    }
}

void overlay_loader_note_code_write() {
    if (++g_ovl_lazy_watched_gen == 0) {
        lazy_miss_clear();
        g_ovl_lazy_watched_gen = 1;
    }
}

static bool lazy_miss_hit(uint32_t b) {
    const OverlayLazyMissSlot& s = s_lazy_miss[(b >> 2) & (LAZY_MISS_SLOTS - 1)];
    // A miss holds only while code, watched ranges and loaded libraries are all unchanged. A
    // change in any of them may make native code available for the address.
    return s.address == b && s.code_gen == g_dirty_ram_code_gen && s.watched_gen == g_ovl_lazy_watched_gen &&
           s.loader_gen == g_ovl_lazy_loader_gen;
}

static void lazy_miss_record(uint32_t b) {
    // Each address has one slot and a newer miss overwrites the old one. Losing a record costs
    // only a repeated search.
    s_lazy_miss[(b >> 2) & (LAZY_MISS_SLOTS - 1)] = {b, g_dirty_ram_code_gen, g_ovl_lazy_watched_gen,
                                                      g_ovl_lazy_loader_gen};
}

// ---- Validation ----

int candidate_validate(int ci, int range_mode, int count_revalidation) {
    // Proves that RAM still holds the compiled code. The sum of page generations is the cheap
    // test, and the checksum is computed only when that sum has moved or range mode asks for it.
    // Exact mode records the verdict in the candidate, while a failed range-mode check leaves it
    // untouched. count_revalidation only controls a statistic.
    OverlayCandidate& c = g_ovl_cand[ci];
    if (c.state == CAND_BLACKLISTED) return 0;
    const uint32_t n = static_cast<uint32_t>(c.range_count);
    const uint32_t sum = ranges_pagegen_sum(c.starts, c.lengths, n);
    if (sum == c.validated_gen) {
        if (c.state == CAND_VALID) {
            ++g_ovl_stats.gen_fastpath;
            return 1;
        }
        // The pages have not changed since the last failure, so exact mode repeats that verdict.
        // Range mode goes on and hashes again.
        if (!range_mode) return 0;
    }
    ++g_ovl_stats.rehashes;
    const uint32_t crc = ranges_crc(c.starts, c.lengths, n);
    g_ovl_last_crc = crc;
    // A matching checksum is not enough: the code must also be free of branch forms that native
    // code cannot resume from.
    const bool ok = crc == c.checksum && ranges_delay_slots_hashed(c.starts, c.lengths, n);
    if (range_mode && !ok) return 0;
    // Stored for failures as well, which spares hashing the same stale bytes at each dispatch.
    c.validated_gen = sum;
    if (ok) {
        if (c.state != CAND_VALID) {
            c.state = CAND_VALID;
            ++g_ovl_valid_count;
            if (count_revalidation) ++g_ovl_stats.revalidations;
        }
        return 1;
    }
    ++g_ovl_stats.rehash_miss;
    if (c.state == CAND_VALID) {
        ++g_ovl_stats.invalidations;
        if (g_ovl_valid_count > 0) --g_ovl_valid_count;
    }
    // Stale is not final. Once the pages change again, the next call hashes anew and can make the
    // candidate valid, for example when an overlay is loaded back.
    c.state = CAND_STALE;
    ++g_ovl_stats.stale_blocked;
    return 0;
}

static bool range_candidate_matches(int ci, uint32_t b) {
    const OverlayCandidate& c = g_ovl_cand[ci];
    if (c.state == CAND_BLACKLISTED || c.range_count < 1) return false;
    bool inside = false;
    uint32_t lowest = 0xFFFFFFFFu;
    for (int r = 0; r < c.range_count; ++r) {
        if (b >= c.starts[r] && b - c.starts[r] < c.lengths[r]) inside = true;
        // Interior dispatch needs a function whose entry is its lowest address: one with ranges at
        // 0x1000 and 0x2000 and its entry at 0x2000 is refused.
        if (c.starts[r] < lowest) lowest = c.starts[r];
    }
    // A function whose entry does not begin its code never serves interior addresses.
    if (!inside || c.entry != lowest) return false;
    return candidate_validate(ci, 0, 1) != 0;
}

static bool better_range_candidate(int a, int best) {
    if (best < 0) return true;
    // The higher kind wins, and within one kind the candidate registered later.
    if (g_ovl_cand[a].kind != g_ovl_cand[best].kind) return g_ovl_cand[a].kind > g_ovl_cand[best].kind;
    return a > best;
}

int overlay_find_by_range(uint32_t b) {
    if (!g_ovl_active || b > 0x1FFFFFu) return -1;
    OverlayRangeCacheSlot& slot = s_range_cache[(ovl_hash(b) & 0xFFFFFFFFu) & (RANGE_CACHE_SLOTS - 1)];
    // A cached candidate is validated again before use, since the slot does not notice changed
    // RAM. A cached -1 never ends the search here; it leads to a new one.
    if (slot.address == b && slot.generation == g_ovl_range_generation && slot.candidate >= 0 &&
        range_candidate_matches(slot.candidate, b))
        return slot.candidate;
    int best = -1;
    // When the page lists overflowed they are incomplete, so every candidate is tried instead of
    // those linked to the address's 4 KiB page.
    if (g_ovl_range_overflow) {
        for (int ci = 0; ci < g_ovl_cand_n; ++ci) {
            // Rank is compared first, so that the possible checksum is spent only on candidates
            // that could still win.
            if (better_range_candidate(ci, best) && range_candidate_matches(ci, b)) best = ci;
        }
    } else {
        for (int l = g_ovl_range_pages.head[b >> 12]; l >= 0; l = g_ovl_range_links[l].next) {
            const int ci = g_ovl_range_links[l].index;
            if (better_range_candidate(ci, best) && range_candidate_matches(ci, b)) best = ci;
        }
    }
    slot = {b, g_ovl_range_generation, best};
    return best;
}

// ---- Native calls ----

void active_stack_push(int ci) {
    // Beyond the capacity the candidate is not stored but the depth still grows, which keeps each
    // later pop paired with its push.
    if (s_active_depth < ACTIVE_STACK_CAP) s_active_stack[s_active_depth] = ci;
    ++s_active_depth;
}

void active_stack_reset() { s_active_depth = 0; }

void dispatch_state_reset() {
    g_ovl_stats = {};
    g_ovl_native_exec = 1;
    std::memset(g_ovl_native_block, 0, sizeof g_ovl_native_block);
    g_ovl_native_block_n = 0;
    std::memset(g_ovl_nring, 0, sizeof g_ovl_nring);
    g_ovl_nring_seq = 0;
    g_ovl_native_inprogress = 0;
    std::memset(g_ovl_native_hot, 0, sizeof g_ovl_native_hot);
    lazy_miss_clear();
    range_cache_reset();
    active_stack_reset();
    s_probe = {};
}

void active_stack_pop() {
    if (s_active_depth > 0) --s_active_depth;
}

int active_stack_innermost() {
    if (s_active_depth <= 0) return -1;
    // With deeper nesting than the array holds, this gives the last candidate that was stored.
    const int top = s_active_depth < ACTIVE_STACK_CAP ? s_active_depth : ACTIVE_STACK_CAP;
    return s_active_stack[top - 1];
}

static void hot_count(uint32_t entry) {
    OverlayHotSlot& h = g_ovl_native_hot[(ovl_hash(entry >> 2)) & (HOT_SLOTS - 1)];
    // Entries that share a slot displace one another and restart at zero, so the counts are
    // approximate.
    if (h.entry != entry) h = {entry, 0};
    ++h.count;
}

// Runs one candidate with its bookkeeping around it. Calls can nest, so the global values are
// saved in locals and put back afterwards. A range address of 0 means entry at the function's
// start. Returns 1 when the native code did the work and 0 when the caller has to interpret.
int run_native_candidate(CPUState* ctx, int ci, uint32_t range_address) {
    OverlayCandidate& c = g_ovl_cand[ci];
    const uint64_t seq = ++g_ovl_nring_seq;
    OverlayNativeRingEntry& ring = g_ovl_nring[seq & (NATIVE_RING_CAP - 1)];
    ring = {range_address ? range_address : c.entry, c.checksum, static_cast<uint32_t>(s_frame_count), seq, 0};
    const uint32_t saved_inprogress = g_ovl_native_inprogress;
    g_ovl_native_inprogress = c.entry;
    ++g_ovl_stats.native_calls_total;
    if (g_ovl_hot_tracking) hot_count(c.entry);
    active_stack_push(ci);
    ++g_ovl_stats.disp_native;
    // For an interior address the program counter tells the compiled function where to begin.
    if (range_address) ctx->pc = range_address;
    const int32_t saved_phase = g_exec_phase;
    void (*saved_flush)() = g_overlay_flush_pending_cycles;
    // The calling library's batched cycles go in before another library runs.
    if (saved_flush) saved_flush();
    // Each library batches cycles of its own, so the hook must point to the library about to run.
    // A candidate without a valid owner gets none.
    g_overlay_flush_pending_cycles = c.owner >= 0 && c.owner < DLL_OWNER_CAP ? g_ovl_dll_flush[c.owner] : nullptr;
    g_exec_phase = 2;
    c.function(ctx);
    // The callee's cycles are handed over before the caller's hook returns and before interrupts
    // are pumped, so that the pump sees the time this call took.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_exec_phase = saved_phase;
    g_overlay_flush_pending_cycles = saved_flush;
    overlay_post_dispatch_irq_pump(ctx);
    active_stack_pop();
    g_ovl_native_inprogress = saved_inprogress;
    // An entry whose flag is still 0 belongs to a call that has not come back.
    g_ovl_nring[seq & (NATIVE_RING_CAP - 1)].returned = 1;
    // The code met an address it could not resume at. The dispatch is moved from the native to the
    // interpreted count, and the flag is cleared so that it does not spoil the next call.
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        --g_ovl_stats.disp_native;
        ++g_ovl_stats.disp_interp;
        return 0;
    }
    return 1;
}

static int interpreted() {
    ++g_ovl_stats.disp_interp;
    return 0;
}

static bool native_blocked(uint32_t phys) {
    for (int i = 0; i < g_ovl_native_block_n; ++i) {
        if (g_ovl_native_block[i] == phys) return true;
    }
    return false;
}

static int would_run(uint32_t b, int32_t outcome) {
    // Counts dispatches that had valid native code and were held back only by a setting.
    ++g_ovl_stats.would_run_native;
    probe_outcome(b, outcome);
    return interpreted();
}

static int exact_gates(CPUState* ctx, int ci, uint32_t address) {
    // Last checks for a validated candidate whose entry is the address itself. Their order
    // matters: device access rules out the diff run, and the diff run comes before the native
    // switches.
    const OverlayCandidate& c = g_ovl_cand[ci];
    if (c.device_touch) return interpreted();
    // A candidate is compared until it has passed 32 times, or without limit when one address was
    // chosen for diffing. The shadow test prevents a diff from starting inside another.
    if (g_ovl_diff_mode && cand_selected_for_diff(ci) && address > 0xFFFFu && !g_ovl_in_shadow &&
        (g_ovl_diff_addr != 0 || c.diff_passes < 32)) {
        // No comparison is made inside an exception; the call is interpreted and a later one can
        // be compared.
        if (psx_get_in_exception()) {
            ++g_ovl_stats.diffgate_interp;
            return interpreted();
        }
        run_shadow_diff(ctx, ci, address);
        return 1;
    }
    if (!g_ovl_native_exec) return would_run(c.entry, 4);
    if (native_blocked(c.entry)) {
        ++g_ovl_stats.native_block_hits;
        return would_run(c.entry, 4);
    }
    return run_native_candidate(ctx, ci, 0);
}

static int range_gates(CPUState* ctx, int ci, uint32_t address, uint32_t b) {
    const OverlayCandidate& c = g_ovl_cand[ci];
    if (c.device_touch) {
        probe_outcome(b, 3);
        return interpreted();
    }
    // The shadow run of a candidate may enter it again at an interior address. It goes on
    // natively, ahead of the diff gate and switches, so that the comparison covers native code.
    if (g_ovl_in_shadow && g_ovl_shadow_cand == ci) return run_native_candidate(ctx, ci, address);
    if (g_ovl_diff_mode && cand_selected_for_diff(ci) && address > 0xFFFFu &&
        (g_ovl_diff_addr != 0 || c.diff_passes < 32)) {
        // A shadow diff starts only at a function's entry, so an interior address is interpreted
        // while its candidate still awaits comparison.
        ++g_ovl_stats.diffgate_interp;
        probe_outcome(b, 5);
        return interpreted();
    }
    if (!g_ovl_native_exec) return would_run(b, 4);
    // Blocking either the function or just this interior address is enough.
    if (native_blocked(c.entry) || native_blocked(b)) {
        ++g_ovl_stats.native_block_hits;
        return would_run(b, 4);
    }
    probe_outcome(b, 2);
    return run_native_candidate(ctx, ci, address);
}

static int idx_find(uint32_t b) {
    // Open addressing over 65,536 slots with wrap-around. An entry of 0 marks a free slot and ends
    // the search; the probe limit ends it when the table is full.
    uint32_t slot = ovl_hash(b) & 0xFFFFu;
    for (int probes = 0; probes < IDX_SLOTS; ++probes, slot = (slot + 1) & 0xFFFFu) {
        if (g_ovl_idx[slot].entry == b) return static_cast<int>(slot);
        if (g_ovl_idx[slot].entry == 0) return -1;
    }
    return -1;
}

// Returns 1 when native code handled the address and 0 when the caller must interpret. Exact
// entries are tried first, then loading a shard, then candidates that contain the address. Each
// step either returns or names the next one, and a successful load starts a second round with the
// new candidates.
int overlay_loader_dispatch(CPUState* ctx, uint32_t address) {
    if (!g_ovl_active) return 0;
    const uint32_t b = address & 0x1FFFFFFFu;
    // Clean means above the first 64 KiB, below the overlay region and never marked dirty. Such
    // addresses skip the miss cache and do not cause a load.
    const bool clean = (address & 0x1FFF0000u) != 0 && b < g_overlay_region_floor && !dirty_ram_is_dirty(b);
    if (!clean && lazy_miss_hit(b)) return interpreted();
    bool loaded = false;
    enum Step { RANGE = 6, TRY_LOAD = 7, FAILED = 8, MISS = 9 };
    // Two rounds suffice, because only a load repeats the loop and a second load is not allowed.
    for (int round = 0; round < 2; ++round) {
        const bool frozen = g_ovl_load_frozen != 0;
        int c = -1;
        Step step;
        const int slot = idx_find(b);
        if (slot >= 0) {
            // Several candidates can share an entry, compiled from different overlays. The first
            // one whose code is in RAM now is taken.
            for (int ci = g_ovl_idx[slot].first; ci >= 0; ci = g_ovl_cand[ci].next) {
                if (g_ovl_cand[ci].state == CAND_BLACKLISTED || !candidate_validate(ci, 0, 1)) continue;
                return exact_gates(ctx, ci, address);
            }
            step = FAILED;
        } else if (clean) {
            if (g_psx_cps_mode)
                step = RANGE;
            else if (loaded)
                step = MISS;
            else
                return interpreted();
        } else if (!g_psx_cps_mode) {
            step = TRY_LOAD;
        } else {
            c = overlay_find_by_range(b);
            const bool lazy_entry = lazy_entry_first(b) >= 0;
            if (c >= 0)
                step = (lazy_entry && g_ovl_cand[c].device_touch && !loaded && !frozen) ? TRY_LOAD : RANGE;
            else
                step = (!loaded && !frozen) ? TRY_LOAD : RANGE;
        }
        if (step == TRY_LOAD) {
            if (loaded) {
                step = MISS;
            } else if (frozen) {
                step = FAILED;
            } else if (psx_netplay_is_resimulating()) {
                // No library is loaded while netplay repeats earlier frames; only candidates
                // already registered may serve.
                step = g_psx_cps_mode ? RANGE : FAILED;
            } else if (try_load_region(b)) {
                loaded = true;
                continue;
            } else {
                step = g_psx_cps_mode ? RANGE : FAILED;
            }
        }
        if (step == RANGE) {
            // The clean path arrives here without having searched, as does a failed load.
            if (c < 0) c = overlay_find_by_range(b);
            probe_candidate(b, c);
            if (c >= 0) {
                // Range mode: a mismatch here leaves the candidate's state as it was.
                if (candidate_validate(c, 1, 0)) {
                    if (probe_armed_for(b)) s_probe.matched = 1;
                    return range_gates(ctx, c, address, b);
                }
                if (probe_armed_for(b)) {
                    s_probe.matched = 0;
                    s_probe.outcome = 1;
                }
            }
            step = FAILED;
        }
        if (step == FAILED) {
            // Reached when exact candidates exist but none matches RAM, among other cases. A shard
            // with the right code may still be on disk, so one load is tried for addresses that
            // are not clean.
            if (!loaded && g_ovl_active) {
                if (clean) return interpreted();
                if (!frozen && !psx_netplay_is_resimulating() && try_load_region(b)) {
                    loaded = true;
                    continue;
                }
            }
        }
        break;
    }
    if (clean) return interpreted();
    // Recorded only after every way has failed. Clean addresses return before this, as the test at
    // the top never consults the cache for them.
    lazy_miss_record(b);
    return interpreted();
}

int overlay_loader_is_candidate(uint32_t address) {
    if (!g_ovl_active || (address & 0x1FE00003u) != 0) return 0;
    // The bitmap holds registered and merely indexed entries, so 1 means native code may exist,
    // not that it matches RAM.
    return exact_entry_bit(address);
}

uint64_t overlay_loader_native_dispatches() { return g_ovl_stats.disp_native; }
uint64_t overlay_loader_interpreted_dispatches() { return g_ovl_stats.disp_interp; }

// ---- Code writes and restores ----

void overlay_loader_active_write_check(uint32_t address, uint32_t size) {
    const uint32_t lo = address & 0x1FFFFFFFu;
    const int depth = s_active_depth < ACTIVE_STACK_CAP ? s_active_depth : ACTIVE_STACK_CAP;
    for (int i = 0; i < depth; ++i) {
        OverlayCandidate& c = g_ovl_cand[s_active_stack[i]];
        if (c.state == CAND_BLACKLISTED) continue;
        for (int r = 0; r < c.range_count; ++r) {
            // Half-open overlap test: for a range at 0x1000 of length 0x20, a 4-byte write at
            // 0x101C overlaps and one at 0x1020 does not.
            if (lo < c.starts[r] + c.lengths[r] && c.starts[r] < lo + size) {
                // Code that changes itself while running is barred for good: both validation and
                // the searches skip this state, even if the old bytes return.
                c.state = CAND_BLACKLISTED;
                ++g_ovl_stats.selfmod;
                if (g_ovl_valid_count > 0) --g_ovl_valid_count;
                g_ovl_stats.last_write_addr = address;
                g_ovl_stats.last_write_size = size;
                g_ovl_stats.last_write_pc = g_debug_last_store_pc;
                loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, address);
                break;
            }
        }
    }
}

void overlay_loader_resync_validation_after_restore() {
    // Moving the stamp by half the 32-bit range makes one that matched the current sum differ from
    // it. The next validation then hashes the restored RAM instead of trusting the stamp; the
    // state itself is kept.
    for (int i = 0; i < g_ovl_cand_n; ++i) g_ovl_cand[i].validated_gen += 0x80000000u;
}

// ---- Settings ----

int overlay_loader_set_native_exec(int on) {
    g_ovl_native_exec = on != 0;
    return g_ovl_native_exec;
}
int overlay_loader_get_native_exec() { return g_ovl_native_exec; }

int overlay_loader_native_block_add(uint32_t address) {
    const uint32_t a = address & 0x1FFFFFFFu;
    // A duplicate takes no slot and returns the unchanged count, so only -1 means that the address
    // was not added.
    if (native_blocked(a)) return g_ovl_native_block_n;
    if (g_ovl_native_block_n >= NATIVE_BLOCK_CAP) return -1;
    g_ovl_native_block[g_ovl_native_block_n++] = a;
    return g_ovl_native_block_n;
}

void overlay_loader_native_block_clear() {
    g_ovl_native_block_n = 0;
    g_ovl_stats.native_block_hits = 0;
}

int overlay_loader_native_block_list(uint32_t* out, int capacity) {
    for (int i = 0; out && i < capacity && i < g_ovl_native_block_n; ++i) out[i] = g_ovl_native_block[i];
    // Returns the full count even when out is null or too small, so a caller can ask for the size
    // first.
    return g_ovl_native_block_n;
}

uint64_t overlay_loader_native_block_hits() { return g_ovl_stats.native_block_hits; }
uint32_t overlay_loader_native_inprogress() { return g_ovl_native_inprogress; }
uint32_t overlay_loader_get_inprogress() { return g_ovl_native_inprogress; }
int overlay_loader_call_unit_depth() { return g_call_unit_depth; }
