// Overlay watch: pages that hold code of a loaded native overlay, with a store
// generation per page so the overlay loader can tell whether its code was
// overwritten by the CPU. DMA does not pass through here.
#include <cstring>

#include "core/dirty_ram.h"
#include "core/dirty_ram_parts.h"
#include "core/kernel_bless.h"
#include "core/overlay_hooks.h"
#include "core/ram_watch.h"

static uint32_t s_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
static uint32_t s_page_gen[PSX_RAM_PAGES];

void overlay_watch_set_range(uint32_t a, uint32_t len) {
    uint32_t first, last;
    if (!page_span(a, len, &first, &last)) return;
    for (uint32_t p = first; p <= last; ++p) page_set(s_watch_bitmap, p);
    psx_ram_watch_range(a, len, PSX_RAM_WATCH_OVERLAY, 1);
}

void overlay_watch_clear_range(uint32_t a, uint32_t len) {
    uint32_t first, last;
    if (!page_span(a, len, &first, &last)) return;
    for (uint32_t p = first; p <= last; ++p) page_clear(s_watch_bitmap, p);
    psx_ram_watch_range(a, len, PSX_RAM_WATCH_OVERLAY, 0);
}

uint32_t overlay_watch_pagegen_sum(uint32_t a, uint32_t len) {
    uint32_t first, last, sum = 0;
    if (!page_span(a, len, &first, &last)) return 0;
    for (uint32_t p = first; p <= last; ++p) sum += s_page_gen[p];
    return sum;
}

void overlay_watch_note_store(uint32_t a, uint32_t w) {
    uint32_t page = (a >> 12) & (PSX_RAM_PAGES - 1);
    if (!page_bit(s_watch_bitmap, page)) return;
    ++s_page_gen[page];
    g_psx_overlay_loader.note_code_write();
    g_psx_overlay_loader.active_write_check(a, w);
}

void overlay_watch_reset() {
    std::memset(s_watch_bitmap, 0, sizeof s_watch_bitmap);
    std::memset(s_page_gen, 0, sizeof s_page_gen);
    for (uint32_t p = 0; p < PSX_RAM_PAGES; ++p) psx_ram_watch_page(p, PSX_RAM_WATCH_OVERLAY, 0);
}

void overlay_watch_invalidate_after_ram_restore() {
    for (uint32_t& gen : s_page_gen) ++gen;
    g_psx_overlay_loader.note_code_write();
    dirty_ram_text_guard_after_ram_restore();
    psx_kernel_bless_resync_after_restore();
    g_psx_overlay_loader.resync_validation_after_restore();
}
