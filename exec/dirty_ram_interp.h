// Execution maps of interpreted RAM code: one bit per page and one bit per word.
#pragma once
#include <cstdint>

enum : uint32_t { PSX_EXEC_PC_BITMAP_BYTES = 65536, PSX_EXEC_PC_BITMAP_PAGE_BYTES = 128 };

extern uint32_t g_dirty_ram_exec_page_bitmap[16];
extern uint8_t g_dirty_ram_exec_pc_bitmap[PSX_EXEC_PC_BITMAP_BYTES];
extern uint8_t g_dirty_ram_dispatch_pc_bitmap[PSX_EXEC_PC_BITMAP_BYTES];

// A CPU store hit page `page` (0-511): forget what was executed there.
void dirty_ram_exec_note_store(uint32_t page);

// After a machine-state load: drop the interpreter's pending load delay and
// re-base its interrupt-poll counters.
void dirty_ram_ld_delay_discard();
void dirty_ram_irq_ambient_resync_after_restore();

struct CPUState;

// How a guest address in game space runs when it is not (only) a BIOS table
// row: 1 when it ran (pc word = continuation, 0 = returned), 0 when declined.
// stop_address is the dispatcher's return address (0 none).
int dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t stop_address);

// Bookkeeping of the interpreter and the modified-RAM dispatch that interrupt
// delivery and the entry trace save, clear and read.
extern int32_t g_dirty_interp_active;     // 1 while interpreted dispatch runs
extern uint32_t g_dirty_safe_resume_pc;   // where interpreted execution may resume, 0 none
extern uint32_t g_cosim_dirty_pump_site;  // which interpreter site made the running check, 0 none
extern int32_t g_insn_log_frozen;         // the instruction log (and the entry trace) are frozen
