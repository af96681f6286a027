// Capture of run-time overlay code: DMA records, snapshots of the RAM pages where
// interpreted code ran (the capture file, its history and the durable
// addendum), and the periodic autocapture policy that asks for compilation.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- DMA hooks (main thread; the DMA controller reaches them through the
// core's slots, which overlay_capture_hooks_install fills) ----
void overlay_capture_hooks_install();
void overlay_capture_before_dma(uint32_t addr, uint32_t len);
void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* data);
// A state load: the evidence of code run in the outgoing RAM is preserved
// before it, and every page starts a new epoch after it.
void overlay_capture_before_state_load();
void overlay_capture_after_state_load();

// ---- Configuration ----
// Null or empty selects "overlay_captures.json"; 0 when the path is too long.
int overlay_capture_set_path(const char* path);
void overlay_capture_init(const char* folder);
void overlay_capture_set_out_dir(const char* folder);
void overlay_capture_set_enabled(int enabled);
// Call after the capture path is set: the addendum lives beside the capture file.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);

// ---- Snapshots ----
void overlay_capture_write_json();    // shut-down or manual snapshot, on the caller's thread
void overlay_capture_wait_pending();  // shut-down: drain the periodic job and the preserve queue
int overlay_capture_count();
uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size);
int overlay_capture_is_active();

// Writes one snapshot as the capture file and into the history; returns its
// content hash, or 0 when it could not be stored.
uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t* pages, const uint8_t* dispatch_bitmap,
                                   const uint8_t* exec_bitmap, const uint8_t* ram, const char* reason,
                                   uint64_t sequence);

// ---- Autocapture policy (main thread, once per VBlank) ----
void overlay_autocapture_tick();
void overlay_autocapture_set_enabled(int enabled);
void overlay_autocapture_shutdown();
void overlay_autocapture_get_status(int* enabled, uint32_t* accepted, uint64_t* last_dispatch_growth);
uint64_t overlay_autocapture_last_insns_delta();
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
const char* overlay_autocapture_gate_name();
uint64_t overlay_autocapture_ms_since_sample();
void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* job_pending, uint32_t* job_attempts,
                                   int* provider_pending, uint32_t* provider_attempts);
