// The overlay loader's tables, shared by its pieces (cache scan, loading,
// dispatch, on-demand loading, diagnostics); not for other modules.
#pragma once
#include <atomic>
#include <cstdint>

#include "overlays/native_block_cap.h"
#include "overlays/overlay_abi.h"

struct CPUState;

enum : int {
    CACHE_IDX_CAP = 4096,
    LAZY_MAN_CAP = 65536,
    LAZY_LINK_CAP = 524288,
    CAND_CAP = 32768,
    IDX_SLOTS = 65536,
    RANGE_LINK_CAP = 262144,
    LOADED_PAIR_CAP = 4096,
    DLL_OWNER_CAP = 4096,
    MAX_LOADED_DLLS = 4096,
    OVL_RAM_PAGES = 512,
    OVL_PATH_CAP = 768,
    LAZY_MISS_SLOTS = 16384,
    RANGE_CACHE_SLOTS = 16384,
    NATIVE_BLOCK_CAP = k_native_block_cap,
    ACTIVE_STACK_CAP = 64,
    CHECKED_REGION_CAP = 256,
};

enum : uint8_t { OVL_KIND_NONE = 0, OVL_KIND_TCC = 1, OVL_KIND_GCC = 2 };
enum : int32_t { CAND_VALID = 0, CAND_STALE = 1, CAND_BLACKLISTED = 2 };
enum : uint8_t { LAZY_MATCHES = 0, LAZY_DIFFERS = 1, LAZY_UNCHECKED = 255 };

struct OverlayCacheEntry {
    uint32_t region;
    uint32_t region_checksum;
    uint64_t write_time;
    int32_t functions;
    int32_t lazy_count;
    uint8_t kind;
    uint8_t has_manifest;
    uint8_t load_failed;
    int32_t resident;
    int32_t suppressed;
    char path[OVL_PATH_CAP];
};

struct OverlayLazyManifest {
    int32_t cache_index;
    OverlayManifestFunc fn;
    int32_t validated_gen;
    uint8_t match_state;
    int32_t next_in_bucket;
    int32_t next_in_bundle;
};

typedef void (*OverlayNativeFn)(CPUState* ctx);
typedef void (*OverlayFlushFn)();

struct OverlayCandidate {
    uint32_t entry;  // 29-bit
    OverlayNativeFn function;
    uint32_t starts[OVERLAY_MAX_RANGES];
    uint32_t lengths[OVERLAY_MAX_RANGES];
    int32_t range_count;
    uint32_t checksum;
    uint32_t validated_gen;
    int32_t state;
    int32_t owner;
    uint8_t kind;
    int32_t next;
    uint32_t diff_passes;
    int32_t device_touch;
};

struct OverlayPageLink {
    int32_t index;
    int32_t next;
};

// Page lists: head/tail per 4 KiB RAM page into a link array (-1 = none).
struct OverlayPageLists {
    int32_t head[OVL_RAM_PAGES];
    int32_t tail[OVL_RAM_PAGES];
};

struct OverlayLoadedPair {
    uint64_t pair_id;
    OverlayManifestFunc* functions;
    uint32_t count;
    uint8_t kind;
    int provenance;
};

struct OverlayIdxSlot {
    uint32_t entry;  // 29-bit, 0 = empty
    int32_t first;
};

struct OverlayLazyMissSlot {
    uint32_t address;
    uint32_t code_gen;
    uint32_t watched_gen;
    uint32_t loader_gen;
};

struct OverlayRangeCacheSlot {
    uint32_t address;
    uint32_t generation;
    int32_t candidate;
};

struct OverlayImageWarmSlot {
    std::atomic<int32_t> state;  // 0 idle, 1 queued, 2 warm, 3 cancelled, -1 failed
    std::atomic<void*> module;
};

// ---- Settings and state of the loader half ----
extern char g_ovl_cache_dir[512];
extern char g_ovl_game_id[64];
extern uint32_t g_ovl_config_hash;
extern int g_ovl_active;
extern int g_ovl_load_frozen;
extern int g_ovl_hot_tracking;

extern OverlayCacheEntry g_ovl_cache_idx[CACHE_IDX_CAP];
extern int g_ovl_cache_n;
extern OverlayLazyManifest g_ovl_lazy[LAZY_MAN_CAP];
extern int g_ovl_lazy_n;
extern int g_ovl_lazy_overflow;
extern OverlayPageLink g_ovl_lazy_links[LAZY_LINK_CAP];
extern int g_ovl_lazy_link_n;
extern OverlayPageLists g_ovl_lazy_pages;
extern int32_t g_ovl_lazy_entry_head[IDX_SLOTS];
extern int32_t g_ovl_lazy_entry_tail[IDX_SLOTS];
extern int32_t g_ovl_lazy_bundle_head[CACHE_IDX_CAP];
extern uint32_t g_ovl_exact_entry_bitmap[0x200000 / 4 / 32];

extern OverlayCandidate g_ovl_cand[CAND_CAP];
extern int g_ovl_cand_n;
extern OverlayIdxSlot g_ovl_idx[IDX_SLOTS];
extern OverlayPageLink g_ovl_range_links[RANGE_LINK_CAP];
extern int g_ovl_range_link_n;
extern int g_ovl_range_overflow;
extern OverlayPageLists g_ovl_range_pages;

extern OverlayLoadedPair g_ovl_loaded_pairs[LOADED_PAIR_CAP];
extern int g_ovl_loaded_pair_n;
extern OverlayFlushFn g_ovl_dll_flush[DLL_OWNER_CAP];
extern int g_ovl_ndlls;
extern char g_ovl_loaded_paths[MAX_LOADED_DLLS][OVL_PATH_CAP];
extern int g_ovl_nloaded_paths;

extern int g_ovl_valid_count;
extern uint64_t g_ovl_no_manifest;
extern uint64_t g_ovl_cand_overflow;
extern uint64_t g_ovl_pair_aliases;
extern uint64_t g_ovl_load_us_last, g_ovl_load_us_max, g_ovl_load_us_total;
extern uint32_t g_ovl_range_generation;
extern uint32_t g_ovl_lazy_loader_gen;
extern uint32_t g_ovl_lazy_watched_gen;
extern uint32_t g_ovl_last_crc;

extern OverlayCallbacks g_overlay_callbacks;

// ---- On-demand loading state ----
extern uint32_t g_ovl_checked[CHECKED_REGION_CAP];
extern int g_ovl_nchecked;
extern int g_ovl_last_file_found;
extern OverlayImageWarmSlot g_ovl_image_warm[CACHE_IDX_CAP];
extern int g_ovl_image_warm_enabled;
extern uint64_t g_ovl_image_warm_not_before_ms;
extern int g_ovl_capacity_warm_dropped;

// ---- Dispatch state read by diagnostics ----
extern int g_ovl_native_exec;
extern int g_ovl_diff_mode;
extern uint32_t g_ovl_diff_addr;
extern int g_ovl_in_shadow;
extern int32_t g_ovl_shadow_cand;
extern uint32_t g_ovl_native_block[NATIVE_BLOCK_CAP];
extern int g_ovl_native_block_n;

// ---- Helpers ----
// Formats the loader's message slot; nothing is printed.
void loader_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline uint32_t ovl_hash(uint32_t x) { return x * 0x9E3779B1u; }
// Paths compared with letters folded and both separators equal.
int cache_path_equal(const char* a, const char* b);
// 1 when path lies under root (canonical forms).
int cache_path_has_root(const char* path, const char* root);
// The last component of path has the shape of a shard file name.
int cache_name_is_shard(const char* path);
int cache_index_find(const char* path);
int loaded_path_find(const char* path);
// Canonical cache root, computed once; null when it does not canonicalise.
const char* cache_canonical_root();
void cache_canonical_root_forget();
// Opens path, checks that the open file lies under the cache root with a
// shard-shaped name, and loads exactly that file. Null on any failure;
// canonical_out (may be null) receives the open file's canonical path.
void* overlay_library_open_checked(const char* path, char* canonical_out, size_t canonical_size);

// Chained CRC-32 of ranges in RAM (starts taken on 29 bits).
uint32_t ranges_crc(const uint32_t* starts, const uint32_t* lengths, uint32_t count);
uint32_t ranges_pagegen_sum(const uint32_t* starts, const uint32_t* lengths, uint32_t count);
void exact_entry_bit_set(uint32_t phys);
int exact_entry_bit(uint32_t phys);
void page_list_reset(OverlayPageLists* lists);
// Links index once to every RAM page its ranges touch (starts on 29 bits,
// ranges starting outside RAM are skipped); 0 when the link array filled up.
int page_list_link_ranges(OverlayPageLists* lists, OverlayPageLink* links, int* link_n, int cap, int32_t index,
                          const uint32_t* starts, const uint32_t* lengths, uint32_t count);
void lazy_loader_gen_bump();

// Cache scan, loading, preload (the loader half).
void scan_cache_dir();
int load_one_dll(const char* path, void* module);
int load_bios_resident_shards();
// Part of on-demand loading (overlay_region_load.cpp).
int try_load_region(uint32_t phys);
int lazy_man_matches(OverlayLazyManifest* lm);
uint32_t region_base_for(uint32_t phys);
int cache_entry_suppress_for_shortfall(int cache_index, int needed);
void overlay_image_warm_seed_boot_text();
void image_warm_release(int cache_index);
void checked_regions_forget();
// Lazy manifest whose 29-bit entry is phys; -1 when none.
int lazy_entry_first(uint32_t phys);
// Dispatch settings from the environment (overlay_dispatch_settings.cpp).
void dispatch_settings_from_env();
void native_block_seed_from_env();
void range_cache_reset();
void callbacks_fill();
// The per-file parts of overlay_loader_reset.
void loader_tables_reset();
void dispatch_state_reset();
void shadow_state_reset();
void native_calls_reset();
void region_checks_reset();
void image_warm_reset();
void fingerprint_reset();
void bad_entry_reset();

// ---- Dispatch counters (overlay_dispatch.cpp), read by diagnostics ----
struct OverlayDispatchStats {
    uint64_t disp_native, disp_interp, would_run_native, native_calls_total;
    uint64_t gen_fastpath, rehashes, rehash_miss, revalidations, invalidations, stale_blocked;
    uint64_t diffgate_interp, selfmod, native_block_hits;
    uint32_t last_write_addr, last_write_size, last_write_pc;
    uint64_t ci_enter, ci_skip_unit, ci_skip_supp, ci_skip_none, ci_skip_sr, ci_skip_deliv;
    uint64_t irq_callcount, irq_suppressed;
};
extern OverlayDispatchStats g_ovl_stats;
extern int g_ovl_suppress_irq;
extern uint32_t g_ovl_irq_ratelimit;

struct OverlayNativeRingEntry {
    uint32_t address;
    uint32_t checksum;
    uint32_t frame;
    uint64_t sequence;
    int returned;
};
enum : int { NATIVE_RING_CAP = 16384, HOT_SLOTS = 256 };
extern OverlayNativeRingEntry g_ovl_nring[NATIVE_RING_CAP];
extern uint64_t g_ovl_nring_seq;
extern uint32_t g_ovl_native_inprogress;
struct OverlayHotSlot {
    uint32_t entry;
    uint32_t count;
};
extern OverlayHotSlot g_ovl_native_hot[HOT_SLOTS];

// Validation of one candidate (exact mode); 1 when usable.
int candidate_validate(int ci, int range_mode, int count_revalidation);
int overlay_find_by_range(uint32_t phys);
// Runs candidate ci natively; range_address is the dispatched address for a
// range entry, 0 for an exact entry. 1 when it ran.
int run_native_candidate(CPUState* ctx, int ci, uint32_t range_address);
void lazy_miss_clear();
void overlay_post_dispatch_irq_pump(CPUState* ctx);
void active_stack_push(int ci);
void active_stack_pop();
int active_stack_innermost();
// Shadow diff (overlay_shadow.cpp).
void run_shadow_diff(CPUState* ctx, int ci, uint32_t address);
int cand_selected_for_diff(int ci);
void shadow_escape_cleanup();
void active_stack_reset();
// Exception-frame epoch at which the running shadow diff began.
uint64_t shadow_epoch();
