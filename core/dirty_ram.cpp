#include "core/dirty_ram.h"

#include <cstring>

#include "core/kernel_bless.h"
#include "exec/dirty_ram_interp.h"
#include "overlays/overlay_loader.h"
#include "platform/psx_env.h"

uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;

static uint32_t s_dirty_bitmap[PSX_PAGE_BITMAP_WORDS];
static uint32_t s_overlay_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
static uint32_t s_overlay_page_gen[PSX_RAM_PAGES];

static inline bool page_bit(const uint32_t* bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1u; }

void dirty_ram_reset_for_boot() {
    std::memset(s_dirty_bitmap, 0, sizeof s_dirty_bitmap);
    std::memset(s_overlay_watch_bitmap, 0, sizeof s_overlay_watch_bitmap);
    std::memset(s_overlay_page_gen, 0, sizeof s_overlay_page_gen);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    ++g_dirty_ram_code_gen;
}

int dirty_ram_is_dirty(uint32_t a) {
    static int s_force_interp = -1;
    static int s_shellwin_interp = -1;
    if (a > 0x1FFFFF) return 0;
    if (psx_env_flag(&s_force_interp, "PSX_FORCE_INTERP", PSX_ENV_ON_WHEN_SET)) {
        if (a > 0xFFFF) return 1;
        if (a >= g_overlay_region_floor) return 1;
        return page_bit(s_dirty_bitmap, a >> 12);
    }
    if (psx_env_flag(&s_shellwin_interp, "PSX_SHELLWIN_INTERP", PSX_ENV_ON_WHEN_SET) && a >= 0x30000 &&
        a <= 0x5AFFF)
        return 1;
    if (a >= g_overlay_region_floor) return 1;
    if (a > 0xFFFF && a < g_text_image_lo) return 1;
    return page_bit(s_dirty_bitmap, a >> 12);
}

uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < PSX_PAGE_BITMAP_WORDS ? s_dirty_bitmap[i] : 0; }

void dirty_ram_note_kernel_store(uint32_t a) {
    uint32_t page = a >> 12;
    uint32_t bit = 1u << (page & 31);
    if (!(s_dirty_bitmap[page >> 5] & bit)) {
        s_dirty_bitmap[page >> 5] |= bit;
        ++g_dirty_ram_code_gen;
    }
}

// No text image is registered yet, so no page can be marked modified.
void dirty_ram_note_text_store(uint32_t, uint32_t, uint32_t) {}

void overlay_watch_note_store(uint32_t a, uint32_t w) {
    uint32_t page = (a >> 12) & (PSX_RAM_PAGES - 1);
    if (!page_bit(s_overlay_watch_bitmap, page)) return;
    ++s_overlay_page_gen[page];
    overlay_loader_note_code_write();
    overlay_loader_active_write_check(a, w);
}
