// On-demand loading: the shard that serves an address no candidate serves yet,
// chosen from the lazy index among those compiled from exactly the code now
// in RAM.
#include <cstring>

#include "core/dirty_ram.h"
#include "overlays/overlay_loader_internal.h"
#include "platform/dynlib.h"

// Finds and loads the library file that can serve a guest address natively. try_load_region
// collects the lazy functions that start at or contain the address, lets consider keep the best
// file among those whose code matches RAM, and loads the winner. A file that fails is marked, so
// the next attempt falls to the next best. Verdicts of lazy_man_matches are cached against page
// generations, which keeps repeated searches cheap.
uint32_t g_ovl_checked[CHECKED_REGION_CAP];
int g_ovl_nchecked = 0;
int g_ovl_last_file_found = 0;

void checked_regions_forget() { g_ovl_nchecked = 0; }

void region_checks_reset() {
    g_ovl_nchecked = 0;
    g_ovl_last_file_found = 0;
}

int lazy_man_matches(OverlayLazyManifest* lm) {
    // Must come before the copy below, because starts has room for OVERLAY_MAX_RANGES ranges only.
    if (!man_structurally_valid(&lm->fn)) {
        lm->match_state = LAZY_DIFFERS;
        return 0;
    }
    uint32_t starts[OVERLAY_MAX_RANGES];
    for (uint32_t r = 0; r < lm->fn.range_count; ++r) starts[r] = lm->fn.range_start[r] & 0x1FFFFFFFu;
    const int32_t sum = static_cast<int32_t>(ranges_pagegen_sum(starts, lm->fn.range_len, lm->fn.range_count));
    // An unchanged generation sum means no page of these ranges was noted as written, so the
    // earlier verdict stands without reading RAM. A state that is neither verdict falls through to
    // the CRC.
    if (sum == lm->validated_gen) {
        if (lm->match_state == LAZY_DIFFERS) return 0;
        if (lm->match_state == LAZY_MATCHES) return 1;
    }
    const uint32_t crc = ranges_crc(starts, lm->fn.range_len, lm->fn.range_count);
    lm->validated_gen = sum;
    g_ovl_last_crc = crc;
    if (crc != lm->fn.checksum) {
        lm->match_state = LAZY_DIFFERS;
        return 0;
    }
    // An equal checksum is not enough: the delay slot test must pass too. Its failure is stored as
    // a difference and is not tried again until the sum changes.
    const bool ok = ranges_delay_slots_hashed(starts, lm->fn.range_len, lm->fn.range_count);
    lm->match_state = ok ? LAZY_MATCHES : LAZY_DIFFERS;
    return ok;
}

// Each bitmap word covers 32 pages: page 37 is bit 5 of word 1.
static bool page_dirty(uint32_t page) { return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31)) & 1u; }

// Walks down from the page of b while the page below is dirty, and returns the start of that run.
// For b = 0x12345 with pages 0x11 and 0x10 dirty and the floor above it, the walk stops at page 16
// and gives 0x10000. An address at or above the floor never gets a base below the floor.
uint32_t region_base_for(uint32_t b) {
    const uint32_t page = b >> 12;
    uint32_t low = 0;
    if (b >= 0x10000u) {
        const uint32_t floor_page = g_overlay_region_floor >> 12;
        low = page < floor_page ? 16 : floor_page;
    }
    uint32_t r = page;
    while (r > low && page_dirty(r - 1)) --r;
    return r * 4096u;
}

// A bucket can hold other entries with the same hash, hence the comparison. Returns the first
// matching lazy index, or -1.
int lazy_entry_first(uint32_t b) {
    for (int li = g_ovl_lazy_entry_head[ovl_hash(b) & 0xFFFFu]; li >= 0; li = g_ovl_lazy[li].next_in_bucket) {
        if ((g_ovl_lazy[li].fn.entry & 0x1FFFFFFFu) == b) return li;
    }
    return -1;
}

static bool eligible(OverlayLazyManifest* lm) {
    const int ci = lm->cache_index;
    if (ci < 0 || ci >= g_ovl_cache_n) return false;
    const OverlayCacheEntry& c = g_ovl_cache_idx[ci];
    if (c.load_failed || c.suppressed || loaded_path_find(c.path) >= 0) return false;
    // Comes last because it may have to checksum guest RAM; the tests above only look at the
    // tables.
    return lazy_man_matches(lm) != 0;
}

// Higher kind, then newer file, then the greater path.
static bool beats(int a, int b) {
    if (b < 0) return true;
    const OverlayCacheEntry& x = g_ovl_cache_idx[a];
    const OverlayCacheEntry& y = g_ovl_cache_idx[b];
    if (x.kind != y.kind) return x.kind > y.kind;
    if (x.write_time != y.write_time) return x.write_time > y.write_time;
    return strcmp(x.path, y.path) > 0;
}

// True only if every function of the file is in the lazy index and matches RAM now; one
// overwritten function spoils the whole file.
static bool bundle_complete(int ci) {
    const OverlayCacheEntry& c = g_ovl_cache_idx[ci];
    if (c.functions < 1 || c.functions != c.lazy_count || g_ovl_lazy_bundle_head[ci] < 0) return false;
    int matched = 0;
    for (int li = g_ovl_lazy_bundle_head[ci]; li >= 0; li = g_ovl_lazy[li].next_in_bundle) {
        if (!lazy_man_matches(&g_ovl_lazy[li])) return false;
        ++matched;
    }
    return matched >= c.functions;
}

static bool contains(const OverlayManifestFunc& fn, uint32_t b) {
    for (uint32_t r = 0; r < fn.range_count; ++r) {
        const uint32_t s = fn.range_start[r] & 0x1FFFFFFFu;
        if (b >= s && b - s < fn.range_len[r]) return true;
    }
    return false;
}

static void consider(int li, uint32_t base, int* t, int* u) {
    OverlayLazyManifest& lm = g_ovl_lazy[li];
    if (!eligible(&lm)) return;
    const int ci = lm.cache_index;
    // t is the best file of the wanted region and needs only this one function to match; u may
    // come from any region but must match as a whole. Testing beats first saves walking the bundle
    // of a file that would lose anyway.
    if (g_ovl_cache_idx[ci].region == base && beats(ci, *t)) *t = ci;
    if (beats(ci, *u) && bundle_complete(ci)) *u = ci;
}

int try_load_region(uint32_t b) {
    const uint32_t base = region_base_for(b);
    bool listed = false;
    for (int i = 0; i < g_ovl_nchecked; ++i) listed |= g_ovl_checked[i] == base;
    if (!listed && g_ovl_nchecked < CHECKED_REGION_CAP) g_ovl_checked[g_ovl_nchecked++] = base;
    const int tries = g_ovl_cache_n;
    // Each failed attempt rules out one file, so as many attempts as there are files are enough.
    for (int attempt = 0; attempt < tries; ++attempt) {
        int t = -1, u = -1;
        for (int li = g_ovl_lazy_entry_head[ovl_hash(b) & 0xFFFFu]; li >= 0; li = g_ovl_lazy[li].next_in_bucket) {
            if ((g_ovl_lazy[li].fn.entry & 0x1FFFFFFFu) == b) consider(li, base, &t, &u);
        }
        // The page lists cover RAM only; no lazy function has its entry beyond it.
        if (t < 0 && (b >> 12) < OVL_RAM_PAGES) {
            for (int l = g_ovl_lazy_pages.head[b >> 12]; l >= 0; l = g_ovl_lazy_links[l].next) {
                const int li = g_ovl_lazy_links[l].index;
                const OverlayLazyManifest& lm = g_ovl_lazy[li];
                // Exact entries were handled in the loop above; here only functions of the same
                // region that have b in their body count.
                if ((lm.fn.entry & 0x1FFFFFFFu) == b || g_ovl_cache_idx[lm.cache_index].region != base) continue;
                if (!contains(lm.fn, b)) continue;
                consider(li, base, &t, &u);
            }
        }
        if (u < 0) u = t;
        if (u < 0) return 0;
        // A fully matching file is preferred, and the region's own file replaces it only when its
        // kind is higher: kind 2 beats kind 1, equal kinds keep u.
        if (t >= 0 && g_ovl_cache_idx[t].kind > g_ovl_cache_idx[u].kind) u = t;
        OverlayCacheEntry& c = g_ovl_cache_idx[u];
        if (c.load_failed || c.suppressed || loaded_path_find(c.path) >= 0) continue;
        if (c.functions >= 1) {
            int expected = 1;
            // Moves the state from 1 to 3 atomically and leaves it alone if it holds anything
            // else.
            g_ovl_image_warm[u].state.compare_exchange_strong(expected, 3);
            g_ovl_last_file_found = 1;
            if (g_ovl_nloaded_paths >= MAX_LOADED_DLLS) {
                loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                           "MAX_LOADED_DLLS.",
                           MAX_LOADED_DLLS, c.path);
            } else {
                char path[OVL_PATH_CAP];
                memcpy(path, c.path, sizeof path);
                if (load_one_dll(path, nullptr) > 0) {
                    image_warm_release(u);
                    return 1;
                }
            }
        }
        // Reached by a file without functions, a full table or a load that gave nothing. The mark
        // makes eligible reject the file, so the next pass picks another.
        c.load_failed = 1;
        image_warm_release(u);
    }
    return 0;
}

int cache_entry_suppress_for_shortfall(int ci, int needed) {
    if (ci < 0 || ci >= g_ovl_cache_n) return 0;
    OverlayCacheEntry& c = g_ovl_cache_idx[ci];
    c.suppressed = 1;
    // Adds all the candidates the file needed, not just those that did not fit: needing 5 with 3
    // slots left adds 5.
    g_ovl_cand_overflow += static_cast<uint64_t>(needed);
    // With no slot left, the warm images of all files are released, once; after that only the
    // image of the file at hand is.
    if (g_ovl_cand_n >= CAND_CAP && !g_ovl_capacity_warm_dropped) {
        for (int i = 0; i < g_ovl_cache_n; ++i) image_warm_release(i);
        g_ovl_capacity_warm_dropped = 1;
    } else {
        image_warm_release(ci);
    }
    loader_log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native "
               "coverage is falling back to the interpreter",
               CAND_CAP, c.path, needed, CAND_CAP - g_ovl_cand_n);
    return 1;
}
