/*
 * Supplies the code words around a pc to the detectors, and the keys that tell when a cached
 * verdict is out of date.
 */
#include "exec/interp_ws_scan.h"

#include "core/dirty_ram.h"
#include "exec/ram_code_word.h"

static bool in_ram(uint32_t pc) { return (pc & 0x1FFFFFFFu) < 0x800000u; }

uint32_t ws_scan_window(uint32_t pc, uint32_t max_words, uint32_t* words, uint32_t* start_out, uint32_t* index_out) {
    if (!in_ram(pc)) return 0;
    uint32_t off = pc & (PSX_RAM_SIZE - 4u);
    uint32_t lo = off >= PSX_WS_SCAN_BYTES ? off - PSX_WS_SCAN_BYTES : 0;
    // For 257 words this is off + 516: 128 words before pc, pc itself and 128 after.
    uint32_t end = off + 4u * max_words - PSX_WS_SCAN_BYTES;  // the same reach after pc, whatever the clip before
    uint32_t count = 0;
    for (uint32_t a = lo; a < PSX_RAM_SIZE && a < end && count < max_words; a += 4)
        words[count++] = psx_ram_code_word(a);
    *start_out = (pc & ~(PSX_RAM_SIZE - 1u)) + lo;
    *index_out = (off - lo) >> 2;
    return count;
}

WsCacheKey ws_cache_key_now(uint32_t pc) { return {pc, g_dirty_ram_code_gen, psx_ram_code_word(pc)}; }
