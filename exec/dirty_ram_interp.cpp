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

// The interpreter keeps no load delay or poll counters yet.
void dirty_ram_ld_delay_discard() {}
void dirty_ram_irq_ambient_resync_after_restore() {}

// The interpreter itself is not built yet: every instruction is refused.
int32_t g_unsupported_seen = 0;
uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_async_rfe_fire_count = 0;
uint32_t g_dirty_safe_resume_pc = 0;
int32_t g_cosim_dirty_pump_site = 0;
int32_t g_dirty_interp_active = 0;
uint64_t s_last_dirty_irq_pump_insns = 0;
int exec_one_fetched(CPUState*, uint32_t, uint32_t, uint32_t*) { return g_unsupported_seen = 1; }
