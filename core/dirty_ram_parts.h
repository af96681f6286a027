// Shared between the pieces of code-page tracking (page bitmap, text image
// guard, overlay watch); not for other modules.
#pragma once
#include <cstdint>

#include "core/dirty_ram.h"

inline bool page_bit(const uint32_t* bitmap, uint32_t page) { return (bitmap[page >> 5] >> (page & 31)) & 1u; }
inline void page_set(uint32_t* bitmap, uint32_t page) { bitmap[page >> 5] |= 1u << (page & 31); }
inline void page_clear(uint32_t* bitmap, uint32_t page) { bitmap[page >> 5] &= ~(1u << (page & 31)); }

// Pages covered by [a, a + len): false for the empty span. A span that runs
// past the end of RAM (or wraps) ends at the last page.
inline bool page_span(uint32_t a, uint32_t len, uint32_t* first, uint32_t* last) {
    if (len == 0 || a > 0x1FFFFFu) return false;
    uint32_t end = a + len - 1;
    *first = a >> 12;
    *last = (end > 0x1FFFFFu || end < a) ? PSX_RAM_PAGES - 1 : end >> 12;
    return true;
}

void overlay_watch_reset();
