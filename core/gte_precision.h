// What the GTE does beyond the console: widescreen narrowing of projected X,
// the geometry-correction grid of precise screen positions, the precise NCLIP
// sign, the precision timeline and the replay sandbox.
#pragma once
#include <cstdint>

// Widescreen X scaling for a display aspect num:den (4:3 or invalid = none).
void gte_set_display_aspect(int num, int den);
int gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int32_t t);
int32_t gte_ws_get_far_threshold();
// Each output optional; the statistics restart afterwards.
void gte_ws_get_sz_stats(int32_t* min, int32_t* max, uint32_t* n, uint32_t* far);
void gte_ws_set_dome_expand(int on, int32_t num, int32_t den);
void gte_ws_configure_dome_sites(const uint32_t* sites, int count);
void gte_dome_probe(int on, int32_t threshold);
int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* maxima, int capacity);

// Geometry-correction grid.
void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled();
void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrec, uint32_t* miss_ambig);
uint32_t gte_geometry_correction_hits();
// packed: SX in bits 0-15, SY in 16-31 (signed). 1 with the 16.16 position, or 0.
int gte_geometry_correction_lookup(uint32_t packed, int32_t* x, int32_t* y);

// Branch-on-negative of an NCLIP result, answered from the precise sign when known.
int gte_nclip_precise_bltz(uint32_t v);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);

// Precision timeline.
void gte_precision_timeline_invalidate();
void gte_precision_speculative_begin();
void gte_precision_speculative_end();
int gte_precision_load_word(uint32_t addr, uint32_t value, int32_t* x, int32_t* y, uint16_t* depth);
void gte_precision_tracking_set(int on);
void gte_precision_invalidate_word();

// Replay sandbox: GTE commands run without side effects on the trackers.
int gte_replay_side_effects_begin();
uint32_t gte_replay_side_effects_end();
int gte_replay_sandbox_active();

// Diagnostics without content (the debug server's GTE commands).
uint32_t gte_rtp_ring_total();
uint32_t gte_latch_total();
uint32_t gte_intpl_ring_total();
int gte_rtp_ring_dump_json(char* buf, uint32_t size);
int gte_intpl_ring_dump_json(char* buf, uint32_t size);
int gte_latch_dump_json(char* buf, uint32_t size);
int gte_fstat_dump_json(char* buf, uint32_t size);
uint64_t gte_get_exec_count();
