// Which RAM pages a CPU store must report. The bus stores into an unwatched
// page directly; a store into a watched page (or any store while a watch of
// every page is armed) runs the full bookkeeping. Each module that keeps a
// per-page or global store watch arms and disarms it here, so the bus needs
// one test of one bitmap.
#pragma once
#include <cstdint>

#include "core/dirty_ram.h"

// Reasons that watch single pages.
enum : uint8_t {
    PSX_RAM_WATCH_KERNEL = 1u << 0,   // pages 0-15: dirty code pages, kernel blessing, null-page guards
    PSX_RAM_WATCH_D44 = 1u << 1,      // the page of the word whose stores are kept in a ring
    PSX_RAM_WATCH_TEXT = 1u << 2,     // a text image page not yet known to differ from the image
    PSX_RAM_WATCH_OVERLAY = 1u << 3,  // a page holding code of a loaded native overlay
};

// Reasons that watch every page.
enum : uint32_t {
    PSX_RAM_WATCH_ALL_WRITE_TRACE = 1u << 0,  // the debug server's store trace records
    PSX_RAM_WATCH_ALL_PARITY = 1u << 1,       // the parity trace notes writers of its words
    PSX_RAM_WATCH_ALL_CARD_DATA = 1u << 2,    // the memory-card data-write watch waits for a byte
};

struct PsxRamWatch {
    uint32_t pages[PSX_PAGE_BITMAP_WORDS];  // any page reason; page n is bit n & 31 of word n >> 5
    uint32_t all;                           // reasons that watch every page; 0 in play
};
extern PsxRamWatch g_ram_watch;

// Arm (on != 0) or disarm one reason on one page, on the pages of [a, a + len), or everywhere.
void psx_ram_watch_page(uint32_t page, uint8_t reason, int on);
void psx_ram_watch_range(uint32_t a, uint32_t len, uint8_t reason, int on);
void psx_ram_watch_all(uint32_t reason, int on);
// The reasons armed on a page (for tests and diagnostics).
uint8_t psx_ram_watch_reasons(uint32_t page);

// Whether a module's reason watches page (0-511), or every page is watched.
static inline bool psx_ram_page_watched_by_module(uint32_t page) {
    return ((g_ram_watch.pages[page >> 5] >> (page & 31)) & 1u) | g_ram_watch.all;
}

// Whether a store into page (0-511) must run the bookkeeping, a watch of every
// page aside (the bus tests that one with its other switches,
// g_psx_store_unusual in core/cpu_flags.h). Pages the
// interpreter has executed from are watched too: a store there forgets what
// ran (their bitmap is kept by the execution side, which writes it directly).
static inline bool psx_ram_page_watched(uint32_t page) {
    uint32_t w = page >> 5;
    return ((g_ram_watch.pages[w] | g_dirty_ram_exec_page_bitmap[w]) >> (page & 31)) & 1u;
}
