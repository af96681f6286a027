// Per-page store watch reasons and their bitmap.
#include "core/ram_watch.h"

#include <array>

#include "core/cpu_flags.h"
#include "core/dirty_ram_parts.h"
#include "core/memory.h"

using WatchReasons = std::array<uint8_t, PSX_RAM_PAGES>;

// Kernel pages and the ring word's page are watched for the whole run.
static constexpr WatchReasons initial_reasons() {
    WatchReasons r{};
    for (uint32_t p = 0; p < 16; ++p) r[p] |= PSX_RAM_WATCH_KERNEL;
    r[PSX_D44_WATCH_OFFSET >> 12] |= PSX_RAM_WATCH_D44;
    return r;
}

// Builds the bitmap from the same reasons table, so the two agree from the start; page 37, for
// instance, maps to bit 5 of word 1.
static constexpr PsxRamWatch initial_watch() {
    PsxRamWatch w{};
    WatchReasons r = initial_reasons();
    for (uint32_t p = 0; p < PSX_RAM_PAGES; ++p)
        if (r[p]) w.pages[p >> 5] |= 1u << (p & 31);
    return w;
}

// Constant-initialised: the permanent reasons hold before any store can run.
static constinit WatchReasons s_reasons = initial_reasons();
constinit PsxRamWatch g_ram_watch = initial_watch();

// Reasons are bits, not counts: the bitmap bit clears only when a page's last reason goes, yet one
// disarm undoes any number of arms for the same reason.
void psx_ram_watch_page(uint32_t page, uint8_t reason, int on) {
    page &= PSX_RAM_PAGES - 1;
    uint8_t r = on ? static_cast<uint8_t>(s_reasons[page] | reason) : static_cast<uint8_t>(s_reasons[page] & ~reason);
    s_reasons[page] = r;
    if (r)
        page_set(g_ram_watch.pages, page);
    else
        page_clear(g_ram_watch.pages, page);
}

// Works on whole pages, last included, so disarming a range also drops the reason for other ranges
// that share its pages.
void psx_ram_watch_range(uint32_t a, uint32_t len, uint8_t reason, int on) {
    uint32_t first, last;
    if (!page_span(a, len, &first, &last)) return;
    for (uint32_t p = first; p <= last; ++p) psx_ram_watch_page(p, reason, on);
}

void psx_ram_watch_all(uint32_t reason, int on) {
    if (on)
        g_ram_watch.all |= reason;
    else
        g_ram_watch.all &= ~reason;
    // The RAM store fast path tests this flag rather than g_ram_watch.all, so the two must change
    // together.
    if (g_ram_watch.all)
        g_psx_store_unusual |= PSX_STORE_UNUSUAL_WATCH_ALL;
    else
        g_psx_store_unusual &= ~PSX_STORE_UNUSUAL_WATCH_ALL;
}

uint8_t psx_ram_watch_reasons(uint32_t page) { return s_reasons[page & (PSX_RAM_PAGES - 1)]; }
