#include "exec/dirty_ram_interp.h"

#include <cstring>

uint32_t g_dirty_ram_exec_page_bitmap[16];
uint8_t g_dirty_ram_exec_pc_bitmap[PSX_EXEC_PC_BITMAP_BYTES];
uint8_t g_dirty_ram_dispatch_pc_bitmap[PSX_EXEC_PC_BITMAP_BYTES];

void dirty_ram_exec_note_store(uint32_t page) {
    page &= 511;
    uint32_t bit = 1u << (page & 31);
    if (!(g_dirty_ram_exec_page_bitmap[page >> 5] & bit)) return;
    g_dirty_ram_exec_page_bitmap[page >> 5] &= ~bit;
    std::memset(g_dirty_ram_exec_pc_bitmap + page * PSX_EXEC_PC_BITMAP_PAGE_BYTES, 0, PSX_EXEC_PC_BITMAP_PAGE_BYTES);
    std::memset(g_dirty_ram_dispatch_pc_bitmap + page * PSX_EXEC_PC_BITMAP_PAGE_BYTES, 0, PSX_EXEC_PC_BITMAP_PAGE_BYTES);
}

int dirty_ram_interp_is_active() { return g_dirty_interp_active; }
int psx_exec_phase() { return g_exec_phase; }

// Shared with interrupt delivery and the entry trace, which save, clear and read them
// (the phase itself is kept with the debug server, whose sampler reads it).
int32_t g_dirty_interp_active = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;
int32_t g_insn_log_frozen = 0;
