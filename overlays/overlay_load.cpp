// Loading one compiled overlay library: the contract checks, registration of
// its functions as native candidates, and the record of published pairs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "overlays/overlay_cache_name.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loader_internal.h"
#include "platform/dynlib.h"
#include "platform/host_clock.h"
#include "state/state_hooks.h"

namespace {

// Turns a compiled library and its manifest into candidates that can be found by entry address or
// by address range. The centre is load_one_dll: it parses the manifest, looks for room and for an
// already loaded pair, opens the library if the caller did not, runs the contract checks, calls
// init and registers the exports. The resident preload and the publication path both end there.
// Paths, pairs and candidates sit in fixed-size global tables shared by these steps.
uint8_t kind_from_path(const char* path) {
    std::string p(path);
    size_t start = 0;
    uint8_t kind = OVL_KIND_NONE;
    while (start <= p.size()) {
        size_t end = p.find_first_of("/\\", start);
        if (end == std::string::npos) end = p.size();
        std::string part = p.substr(start, end - start);
        for (char& c : part) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // A gcc component wins at once while tcc is only remembered, so cache/tcc/GCC/a.dll yields
        // the gcc kind. Whole components are compared, so a file called gcc.dll does not match.
        if (part == "gcc") return OVL_KIND_GCC;
        if (part == "tcc") kind = OVL_KIND_TCC;
        start = end + 1;
    }
    return kind;
}

bool same_function(const OverlayManifestFunc& a, const OverlayManifestFunc& b) {
    if (a.entry != b.entry || a.checksum != b.checksum || a.present != b.present || a.range_count != b.range_count)
        return false;
    for (uint32_t r = 0; r < a.range_count && r < OVERLAY_MAX_RANGES; ++r) {
        // Range starts compare without their top three bits, so 0x80010000 equals 0x00010000; the
        // entries above compare exactly as written.
        if ((a.range_start[r] & 0x1FFFFFFFu) != (b.range_start[r] & 0x1FFFFFFFu) || a.range_len[r] != b.range_len[r])
            return false;
    }
    return true;
}

bool pair_matches(const OverlayLoadedPair& p, uint64_t pair_id, const OverlayManifestFunc* fns, uint32_t count,
                  uint8_t kind, int provenance) {
    if (p.kind != kind || p.provenance != provenance || p.pair_id != pair_id || p.count != count) return false;
    // Functions are matched by position, so the same set in another order is a different pair.
    for (uint32_t i = 0; i < count; ++i) {
        if (!same_function(p.functions[i], fns[i])) return false;
    }
    return true;
}

bool loaded_pair_exists(uint64_t pair_id, const OverlayManifestFunc* fns, uint32_t count, uint8_t kind, int prov) {
    for (int i = 0; i < g_ovl_loaded_pair_n; ++i) {
        if (pair_matches(g_ovl_loaded_pairs[i], pair_id, fns, count, kind, prov)) return true;
    }
    return false;
}

// Inserts candidate ci into the entry hash, its chain ordered by kind.
void entry_hash_insert(int ci) {
    OverlayCandidate& c = g_ovl_cand[ci];
    uint32_t slot = ovl_hash(c.entry) & 0xFFFFu;
    int target = -1;
    // Linear probing from the hashed slot, wrapping from 0xFFFF to 0; a slot whose entry is 0 is
    // free and ends the search.
    for (int probes = 0; probes < IDX_SLOTS; ++probes, slot = (slot + 1) & 0xFFFFu) {
        OverlayIdxSlot& s = g_ovl_idx[slot];
        if (s.entry == c.entry) {
            target = static_cast<int>(slot);
            break;
        }
        if (s.entry == 0) {
            target = static_cast<int>(slot);
            break;
        }
    }
    if (target < 0) return;  // a full table: the candidate stays reachable by its ranges only
    OverlayIdxSlot& s = g_ovl_idx[target];
    if (s.entry == 0) {
        s.entry = c.entry;
        s.first = ci;
        c.next = -1;
        return;
    }
    // The chain runs from highest kind to lowest. Stopping at an equal kind puts the newcomer
    // ahead of older ones: kinds 2, 1 gaining another 1 become 2, new 1, old 1.
    int32_t* link = &s.first;
    while (*link >= 0 && g_ovl_cand[*link].kind > c.kind) link = &g_ovl_cand[*link].next;
    c.next = *link;
    *link = ci;
}

// Fills the next table slot and hooks it into the entry hash and the page lists. The caller must
// have checked for a free slot, a nonzero range count and man_structurally_valid, since none is
// tested here.
void register_candidate(const OverlayManifestFunc& fn, OverlayNativeFn function, int owner, uint8_t kind) {
    const int ci = g_ovl_cand_n++;
    OverlayCandidate& c = g_ovl_cand[ci];
    memset(&c, 0, sizeof c);
    c.entry = fn.entry & 0x1FFFFFFFu;
    c.function = function;
    c.owner = owner;
    c.kind = kind;
    c.state = CAND_VALID;
    c.range_count = static_cast<int32_t>(fn.range_count);
    c.checksum = fn.checksum;
    c.next = -1;
    for (uint32_t r = 0; r < fn.range_count; ++r) {
        c.starts[r] = fn.range_start[r] & 0x1FFFFFFFu;
        c.lengths[r] = fn.range_len[r];
        overlay_watch_set_range(c.starts[r], c.lengths[r]);
    }
    c.validated_gen = ranges_pagegen_sum(c.starts, c.lengths, fn.range_count);
    // Memory may hold other code at this moment, so a mismatch still registers the candidate, only
    // as stale and outside g_ovl_valid_count.
    const bool valid = ranges_crc(c.starts, c.lengths, fn.range_count) == c.checksum &&
                       ranges_delay_slots_hashed(c.starts, c.lengths, fn.range_count);
    c.state = valid ? CAND_VALID : CAND_STALE;
    if (valid) ++g_ovl_valid_count;
    entry_hash_insert(ci);
    // The mask passes word-aligned entries below 0x200000: 0x10000 passes, 0x10002 fails on
    // alignment and 0x200000 on range.
    if ((c.entry & 0x1FE00003u) == 0) exact_entry_bit_set(c.entry);
    if (!page_list_link_ranges(&g_ovl_range_pages, g_ovl_range_links, &g_ovl_range_link_n, RANGE_LINK_CAP, ci,
                               c.starts, c.lengths, fn.range_count))
        g_ovl_range_overflow = 1;
    if (++g_ovl_range_generation == 0) g_ovl_range_generation = 1;
}

void collect_export(const char* name, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(name); }

// Timing begins at construction but is recorded only by stop, as there is no destructor; each
// return path of load_one_dll must therefore call it.
struct LoadTimer {
    uint64_t start = platform_monotonic_ns();
    void stop() {
        uint64_t us = (platform_monotonic_ns() - start) / 1000u;
        g_ovl_load_us_last = us;
        g_ovl_load_us_total += us;
        if (us > g_ovl_load_us_max) g_ovl_load_us_max = us;
    }
};

void record_loaded(const char* path, int result) {
    // A refusal leaves no trace here, while a duplicate (-1) records its path without using up an
    // owner number.
    if (result == 0) return;
    lazy_loader_gen_bump();
    if (g_ovl_nloaded_paths < MAX_LOADED_DLLS)
        snprintf(g_ovl_loaded_paths[g_ovl_nloaded_paths++], OVL_PATH_CAP, "%s", path);
    if (result > 0) ++g_ovl_ndlls;
}

// The contract checks of one library in their fixed order; 1 when it passes,
// -1 for a copy of a loaded pair, 0 (message set) on a refusal.
int check_contract(void* lib, const char* path, const OverlayManifestFunc* fns, uint32_t count, uint64_t pair_id,
                   int has_pair, bool copy_of_loaded) {
    auto abi = reinterpret_cast<uint32_t (*)()>(platform_library_symbol(lib, OVERLAY_EXPORT_ABI));
    uint32_t version = abi ? abi() : 0;
    if (!abi || version != OVERLAY_ABI_VERSION) {
        loader_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion", path,
                   version, static_cast<unsigned>(OVERLAY_ABI_VERSION));
        return 0;
    }
    auto pair_fn = reinterpret_cast<uint64_t (*)()>(platform_library_symbol(lib, OVERLAY_EXPORT_PAIR_ID));
    // Presence must agree both ways: an id in only one of manifest and library is refused just
    // like two differing ids.
    if ((pair_fn != nullptr) != (has_pair != 0) || (pair_fn && pair_fn() != pair_id)) {
        loader_log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
                   path);
        return 0;
    }
    if (!platform_library_symbol(lib, OVERLAY_EXPORT_INIT)) {
        loader_log("no overlay_init in %s", path);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        char name[16];
        overlay_func_export_name(fns[i].entry, name);
        if (!platform_library_symbol(lib, name)) {
            loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, name);
            return 0;
        }
    }
    if (!platform_library_symbol(lib, OVERLAY_EXPORT_FLUSH_CYCLES)) {
        loader_log("no ABI-v11 cycle flush export in %s", path);
        return 0;
    }
    // A copy leaves after the export checks but before the capacity checks, since it adds no owner
    // and no candidates.
    if (copy_of_loaded) {
        ++g_ovl_pair_aliases;
        loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
        return -1;
    }
    if (g_ovl_ndlls >= DLL_OWNER_CAP) {
        loader_log("overlay DLL owner table full for %s", path);
        return 0;
    }
    // All or nothing: with 3 free slots and 5 manifest functions the library is refused and the
    // overflow count grows by 5.
    if (CAND_CAP - g_ovl_cand_n < static_cast<int>(count)) {
        g_ovl_cand_overflow += count;
        loader_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
                   "coverage is falling back to the interpreter",
                   CAND_CAP, path, static_cast<int>(count));
        return 0;
    }
    return 1;
}

}  // namespace

// Returns the number of candidates registered, -1 for a copy of a loaded pair, or 0 when nothing
// was loaded. A non-null module is an already open handle that this call takes over, closing it
// unless candidates were registered from it; with null it opens the path itself.
int load_one_dll(const char* path, void* module) {
    uint8_t kind = kind_from_path(path);
    const int ci = cache_index_find(path);
    // The cache index, when it knows the path, overrides the kind read from the directory names.
    if (ci >= 0) kind = g_ovl_cache_idx[ci].kind;
    LoadTimer timer;
    char man[OVL_PATH_CAP + 16];
    uint32_t count = 0;
    uint64_t pair_id = 0;
    int has_pair = 0, provenance = 0;
    OverlayManifestFunc* fns = overlay_manifest_path(path, man, sizeof man)
                                   ? parse_manifest(man, &count, &pair_id, &has_pair, &provenance)
                                   : nullptr;
    if (!fns || count == 0) {
        loader_log("no/empty manifest %s — DLL left to interpreter", man);
        manifest_free(fns);
        platform_library_close(module);
        timer.stop();
        return 0;
    }
    // Only a manifest with a pair id and usable provenance may count as a copy, which skips the
    // room check below because it will register nothing.
    const bool copy = has_pair && provenance != OVERLAY_PROVENANCE_UNUSABLE &&
                      loaded_pair_exists(pair_id, fns, count, kind, provenance);
    int result = 0;
    void* lib = module;
    do {
        if (!copy && ci >= 0) {
            OverlayCacheEntry& c = g_ovl_cache_idx[ci];
            if (c.suppressed) break;
            int needed = static_cast<int>(count);
            // In a full table the need comes from the cache entry: lazy_count 0 and functions 6
            // give 6. The last fallback of 1 keeps the need above the zero free slots.
            if (g_ovl_cand_n >= CAND_CAP) needed = c.lazy_count ? c.lazy_count : (c.functions ? c.functions : 1);
            if (CAND_CAP - g_ovl_cand_n < needed) {
                cache_entry_suppress_for_shortfall(ci, needed);
                break;
            }
        }
        // This stays the next free owner number until record_loaded raises the count, so the flush
        // pointer and the candidates below share it.
        const int owner = g_ovl_ndlls;
        if (!lib) lib = overlay_library_open_checked(path, nullptr, 0);
        if (!lib) {
            loader_log("LoadLibrary(%s) failed: %s", path, platform_library_error());
            break;
        }
        int verdict = check_contract(lib, path, fns, count, pair_id, has_pair, copy);
        if (verdict <= 0) {
            platform_library_close(lib);
            // Cleared so the close after the loop does not release the same handle twice.
            lib = nullptr;
            result = verdict;
            break;
        }
        std::vector<std::string> exports;
        if (platform_library_exports(lib, collect_export, &exports) < 0) {
            loader_log("no export dir in %s", path);
            platform_library_close(lib);
            lib = nullptr;
            break;
        }
        auto init = reinterpret_cast<void (*)(OverlayCallbacks*)>(platform_library_symbol(lib, OVERLAY_EXPORT_INIT));
        // Init runs after the contract checks and before registration, so the library has its
        // callbacks by the time its functions become candidates.
        init(&g_overlay_callbacks);
        g_ovl_dll_flush[owner] =
            reinterpret_cast<OverlayFlushFn>(platform_library_symbol(lib, OVERLAY_EXPORT_FLUSH_CYCLES));
        const uint64_t overflow_before = g_ovl_cand_overflow;
        int registered = 0;
        for (const std::string& name : exports) {
            const uint32_t value = overlay_func_export_address(name.c_str());
            if (!value) continue;
            const OverlayManifestFunc* fn = nullptr;
            for (uint32_t i = 0; i < count && !fn; ++i) {
                if (fns[i].entry == value) fn = &fns[i];
            }
            // An export without a manifest record has no checksum or ranges to guard it, so it is
            // counted and left out.
            if (!fn) {
                ++g_ovl_no_manifest;
                continue;
            }
            if (fn->range_count == 0) continue;
            if (g_ovl_cand_n >= CAND_CAP) {
                ++g_ovl_cand_overflow;
                continue;
            }
            if (!man_structurally_valid(fn)) continue;
            auto function = reinterpret_cast<OverlayNativeFn>(platform_library_symbol(lib, name.c_str()));
            register_candidate(*fn, function, owner, kind);
            ++registered;
        }
        // Only a pair registered in full becomes the reference for later copies. Copies register
        // nothing themselves, so a function skipped here would stay skipped for them too.
        if (has_pair && registered == static_cast<int>(count) && count > 0 &&
            provenance != OVERLAY_PROVENANCE_UNUSABLE && g_ovl_loaded_pair_n < LOADED_PAIR_CAP &&
            !loaded_pair_exists(pair_id, fns, count, kind, provenance)) {
            OverlayLoadedPair& p = g_ovl_loaded_pairs[g_ovl_loaded_pair_n++];
            p.pair_id = pair_id;
            p.count = count;
            p.kind = kind;
            p.provenance = provenance;
            // The manifest is freed before return, so the record keeps its own copy; if the
            // allocation fails the slot is handed back.
            p.functions = static_cast<OverlayManifestFunc*>(malloc(sizeof(OverlayManifestFunc) * count));
            if (p.functions)
                memcpy(p.functions, fns, sizeof(OverlayManifestFunc) * count);
            else
                --g_ovl_loaded_pair_n;
        }
        if (g_ovl_cand_overflow != overflow_before) {
            loader_log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
                       "falling back to the interpreter. Raise CAND_CAP.",
                       CAND_CAP, path, registered,
                       static_cast<unsigned long long>(g_ovl_cand_overflow - overflow_before));
        } else {
            loader_log("loaded %s -> %d candidates (%u no-manifest)", path, registered,
                       static_cast<unsigned>(g_ovl_no_manifest));
        }
        // With nothing registered no candidate points into the library, so it can be closed, but
        // its flush pointer must go first.
        if (registered == 0) {
            g_ovl_dll_flush[owner] = nullptr;
            platform_library_close(lib);
            lib = nullptr;
        }
        result = registered;
    } while (false);
    // Covers a handle passed in by the caller when the suppressed or shortfall break left the loop
    // before the library was used.
    if (result == 0 && lib && lib == module) platform_library_close(lib);
    timer.stop();
    manifest_free(fns);
    record_loaded(path, result);
    return result;
}

int load_bios_resident_shards() {
    int shards = 0, candidates = 0;
    for (int i = 0; i < g_ovl_cache_n; ++i) {
        const OverlayCacheEntry& c = g_ovl_cache_idx[i];
        if (!c.resident || c.lazy_count != c.functions || c.functions < 1 || c.suppressed) continue;
        if (loaded_path_find(c.path) >= 0) continue;
        // Checked before loading because record_loaded drops the path once the table is full,
        // which would leave a library loaded but unlisted.
        if (g_ovl_nloaded_paths >= MAX_LOADED_DLLS) {
            loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                       "MAX_LOADED_DLLS.",
                       MAX_LOADED_DLLS, c.path);
            continue;
        }
        char path[OVL_PATH_CAP];
        memcpy(path, c.path, sizeof path);
        int n = load_one_dll(path, nullptr);
        // Copies return -1 and refusals 0, so the totals cover only libraries that added
        // candidates.
        if (n > 0) {
            ++shards;
            candidates += n;
        }
    }
    if (shards > 0) loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", shards, candidates);
    return shards;
}

// ---- Publications from background compilation ----

struct OverlayPublication {
    void* module;
    char path[OVL_PATH_CAP];
};

// Opens and checks a library ahead of its registration. A non-null result must go to exactly one
// of commit or discard, as both free it.
OverlayPublication* overlay_loader_prepare_published(const char* path) {
    if (!g_ovl_active || !path || !*path) return nullptr;
    if (!cache_canonical_root()) {
        loader_log("publication rejected: cache root %s does not canonicalize", g_ovl_cache_dir);
        return nullptr;
    }
    char canonical[1024];
    if (!overlay_path_canonicalize(path, canonical, sizeof canonical) ||
        !cache_path_has_root(canonical, cache_canonical_root()) || !cache_name_is_shard(canonical))
        return nullptr;
    OverlayPublication* pub = static_cast<OverlayPublication*>(calloc(1, sizeof(OverlayPublication)));
    if (!pub) return nullptr;
    char opened[1024];
    // The path kept is the one the open call reports in opened, not the caller's, and commit
    // examines that one again.
    pub->module = overlay_library_open_checked(path, opened, sizeof opened);
    if (!pub->module || strlen(opened) >= sizeof pub->path) {
        platform_library_close(pub->module);
        free(pub);
        return nullptr;
    }
    memcpy(pub->path, opened, strlen(opened) + 1);
    return pub;
}

void overlay_loader_discard_prepared(OverlayPublication* pub) {
    if (!pub) return;
    platform_library_close(pub->module);
    free(pub);
}

// Consumes the publication on every path: the module is either closed or handed to load_one_dll,
// whose result, possibly -1, is returned. A refusal returns 0.
int overlay_loader_commit_published(OverlayPublication* pub) {
    if (!pub) return 0;
    void* module = pub->module;
    pub->module = nullptr;
    int result = 0;
    char canonical[1024];
    // While loading is frozen or netplay is resimulating, the publication is dropped, not queued
    // for later.
    if (g_ovl_load_frozen || psx_netplay_is_resimulating() || !g_ovl_active || !pub->path[0]) {
        platform_library_close(module);
    } else if (!cache_canonical_root()) {
        loader_log("publication rejected: cache root %s does not canonicalize", g_ovl_cache_dir);
        platform_library_close(module);
    } else if (!overlay_path_canonicalize(pub->path, canonical, sizeof canonical) ||
               !cache_path_has_root(canonical, cache_canonical_root()) || !cache_name_is_shard(canonical) ||
               strlen(canonical) >= OVL_PATH_CAP || loaded_path_find(canonical) >= 0) {
        // The path checks from prepare are repeated on the opened path; a path that is already
        // loaded, or too long for OVL_PATH_CAP with its terminator, is refused as well.
        platform_library_close(module);
    } else if (g_ovl_nloaded_paths >= MAX_LOADED_DLLS) {
        loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                   "MAX_LOADED_DLLS.",
                   MAX_LOADED_DLLS, canonical);
        platform_library_close(module);
    } else {
        result = load_one_dll(canonical, module);
    }
    free(pub);
    return result;
}
