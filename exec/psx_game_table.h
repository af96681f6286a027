// The game dispatch table that the code generator emits beside the generated
// game functions: one row per function entry, alias entry and resume point,
// sorted by address & 0x1FFFFFFF, each naming the code ranges its function was
// compiled from. Member order and widths are fixed: generated sources fill them.
#pragma once
#include <cstdint>

struct CPUState;

typedef void (*PsxGameFn)(CPUState* ctx);

struct PsxGameDispatchEntry {
    uint32_t address;      // KSEG0 guest address
    uint32_t resume_pc;    // 0 for a function entry, else the address itself
    uint32_t range_index;  // first code range in k_psx_game_code_ranges
    uint32_t range_count;
    PsxGameFn fn;
};

struct PsxGameCodeRange {
    uint32_t start;   // guest address
    uint32_t length;  // bytes
};

extern const PsxGameDispatchEntry k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
extern const PsxGameCodeRange k_psx_game_code_ranges[];
extern const uint32_t k_psx_game_code_range_count;
// The game text window, physical addresses, both inclusive.
extern const uint32_t k_psx_game_text_lo;
extern const uint32_t k_psx_game_text_hi;
