// Native overlay loader services; the bus, interrupts, dispatcher and run loop
// reach them through the core's slots (core/overlay_hooks.h).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu_flags.h"
#include "core/overlay_hooks.h"  // OverlayRegsSnap; the machine calls the loader through it
#include "core/run_state.h"

struct CPUState;


void overlay_loader_shadow_scheduler_escape_fixup();
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
int overlay_loader_shadow_native_thread_switch_bail();
int overlay_loader_dispatch(CPUState* ctx, uint32_t address);
int overlay_loader_call_native(CPUState* ctx, uint32_t address);
int overlay_loader_is_candidate(uint32_t physical);
void overlay_loader_note_code_write();
void overlay_loader_active_write_check(uint32_t address, uint32_t width);
void overlay_loader_resync_validation_after_restore();

int overlay_fp_enabled();
void overlay_regs_snap(OverlayRegsSnap* snap, const CPUState* ctx);
uint32_t overlay_fp_log(uint32_t address, const OverlayRegsSnap* in, const CPUState* ctx, uint32_t flags);

// Load freeze (the rollback self-check's windows), the dispatcher's remembered
// misses, and the count of valid overlay candidates.
void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen();
void overlay_loader_clear_lazy_miss();
int overlay_loader_registered_count();

// Puts the loader into the core's slots (the machine wiring calls it).
void overlay_loader_hooks_install();

// ---- The loader half: cache index, loading, publication ----
// Initialises the loader once at start-up: settings, callback table, cache
// scan, BIOS-resident preload, image warming and the dispatch settings.
void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash);
// Back to the state before the first init: every table, counter and dispatch
// setting forgotten. Libraries already loaded stay mapped (code of theirs may
// still be on a stack); nothing reaches them any more.
void overlay_loader_reset();
void overlay_loader_rescan();
struct OverlayPublication;
// Prepared on any thread: the checked, opened library of a published path.
OverlayPublication* overlay_loader_prepare_published(const char* path);
// Main thread: registers a prepared publication; always takes it over.
int overlay_loader_commit_published(OverlayPublication* pub);
void overlay_loader_discard_prepared(OverlayPublication* pub);
const char* overlay_loader_last_msg();
void overlay_loader_check_cache(uint32_t address, uint32_t length, const uint8_t* bytes);

// ---- Dispatch settings ----
// PSX_NATIVE_BLOCK: numbers of at most 32 bits in the one list grammar.
// False with *why and *out as it was when an item is no number of at most 32
// bits (anywhere in the text) or when the list names more distinct non-zero
// physical addresses than the block list holds (64). Blocks nothing: the
// start-up checks the variable with it.
bool native_block_list_parse(const char* text, std::vector<uint32_t>* out, std::string* why);
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec();
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear();
int overlay_loader_native_block_list(uint32_t* out, int capacity);
uint64_t overlay_loader_native_block_hits();
int overlay_loader_set_irq_suppress(int on, uint32_t rate_limit);
void overlay_loader_get_irq_suppress(int* on, uint32_t* rate_limit, uint64_t* suppressed);
uint32_t overlay_loader_native_inprogress();
uint32_t overlay_loader_get_inprogress();
int overlay_loader_call_unit_depth();

// ---- Callback slots owned by the loader (0-2) ----
void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address);
void overlay_ci_wrapper(CPUState* ctx);
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t target);

// ---- Diagnostics ----
// Overlay images the warming thread has loaded, and those still queued.
extern std::atomic<int32_t> g_overlay_image_warm_loaded;
extern std::atomic<int32_t> g_overlay_image_warm_pending;
int overlay_loader_set_diff_mode(int on);
void overlay_loader_get_counters(uint32_t* loaded, uint64_t* invalidations, uint64_t* no_manifest,
                                 uint64_t* native, uint64_t* interpreted, uint64_t* stale_blocked,
                                 uint32_t* selfmod_pc, uint32_t* selfmod_addr, uint32_t* selfmod_size,
                                 uint32_t* loaded_again, uint64_t* revalidations);
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
void overlay_loader_get_reload_debug(int* valid, uint64_t* selfmod, int* registered, int* loaded, uint32_t* last_crc,
                                     uint64_t* rehashes, uint64_t* mismatches, uint32_t* last_crc_again);
void overlay_loader_get_status(int* active, int* valid, int* checked, char* cache_dir, size_t cache_dir_size,
                               char* game_id, size_t game_id_size, uint32_t* regions, int max_regions,
                               int* regions_copied, uint32_t* last_crc, int* last_file_found);
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none, uint64_t* sr,
                                     uint64_t* delivery, uint64_t* entered);
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* detail_entry);
void overlay_loader_take_hot_native(uint32_t* entry, uint32_t* count);
uint64_t overlay_loader_gen_fastpath();
int overlay_loader_range_link_count();
int overlay_loader_range_index_overflow();
int overlay_loader_lazy_manifest_count();
int overlay_loader_lazy_manifest_overflow();
uint64_t overlay_loader_candidate_overflow();
uint64_t overlay_loader_pair_aliases();
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count);
const char* overlay_loader_arch_abi();
int overlay_unit_defer_enabled();
uint32_t overlay_regs_crc(const CPUState* ctx);
int overlay_loader_has_cached_crc(uint32_t region, uint32_t region_checksum);
// Returns counts of dispatches that ran native code / were interpreted.
uint64_t overlay_loader_native_dispatches();
uint64_t overlay_loader_interpreted_dispatches();
size_t overlay_loader_dump_native_ring(char* out, size_t size);
size_t overlay_loader_dump_candidates(char* out, size_t size);
size_t overlay_loader_dump_candidates_at(uint32_t address, char* out, size_t size);
size_t overlay_loader_dump_lazy_at(uint32_t address, char* out, size_t size);
size_t overlay_loader_dump_shadow(char* out, size_t size);
size_t overlay_loader_dump_shadow_detail(char* out, size_t size);
// The fingerprint log as JSON; records written, or -1 when the file cannot be written.
int overlay_loader_write_fp_file(const char* path);
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t* address, uint32_t* count, uint32_t* found, int32_t* index,
                                  int32_t* ranges, int32_t* matched, int32_t* outcome, int32_t* in_range);
