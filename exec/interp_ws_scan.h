// Instruction-word windows around an executing address, and the per-address
// caches of what the widescreen detectors found there.
#pragma once
#include <cstdint>

#include "exec/interp_ws_hooks.h"

// Copies max_words RAM words starting 512 bytes before pc (clipped to RAM) into words; returns the count (0 outside RAM) and the window's first
// guest address and pc's index in it.
uint32_t ws_scan_window(uint32_t pc, uint32_t max_words, uint32_t* words, uint32_t* start_out, uint32_t* index_out);

// A cache entry is valid for the executing pc, the current code generation and
// the word now at pc in RAM.
struct WsCacheKey {
    uint32_t pc;
    uint32_t gen;
    uint32_t word;
};
WsCacheKey ws_cache_key_now(uint32_t pc);
inline bool ws_cache_key_eq(const WsCacheKey& a, const WsCacheKey& b) {
    return a.pc == b.pc && a.gen == b.gen && a.word == b.word;
}
inline uint32_t ws_cache_index(uint32_t pc) { return (pc >> 2) & (PSX_WS_CACHE_SIZE - 1u); }
