// Execution maps of interpreted RAM code: one bit per page and one bit per word.
#pragma once
#include <cstdint>

struct CPUState;

enum : uint32_t { PSX_EXEC_PC_BITMAP_BYTES = 65536, PSX_EXEC_PC_BITMAP_PAGE_BYTES = 128 };

extern uint32_t g_dirty_ram_exec_page_bitmap[16];
extern uint8_t g_dirty_ram_exec_pc_bitmap[PSX_EXEC_PC_BITMAP_BYTES];
extern uint8_t g_dirty_ram_dispatch_pc_bitmap[PSX_EXEC_PC_BITMAP_BYTES];

// A CPU store hit page `page` (0-511): forget what was executed there.
void dirty_ram_exec_note_store(uint32_t page);

// ---- One instruction -------------------------------------------------------

extern int32_t g_unsupported_seen;       // the last instruction was refused
extern uint64_t g_dirty_ram_insns_run;   // every interpreted instruction, delay slots included
extern uint64_t g_async_rfe_fire_count;  // pc word found cleared by a handler's return
extern uint32_t g_dirty_safe_resume_pc;  // where interpreted code may resume during a check
extern int32_t g_cosim_dirty_pump_site;  // which place made the running check (1-7)
extern int32_t g_dirty_interp_active;
// Instruction count at the last interrupt check the interpreter made.
extern uint64_t s_last_dirty_irq_pump_insns;

// Executes insn fetched from pc. Writes the sequential successor to *next_out and
// returns 0 to go on there, or 1 when control left sequential flow: the pc word
// then holds where execution goes on (0 = the guest function returned, or the
// instruction was refused: g_unsupported_seen).
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);

// After a machine-state load: drop the interpreter's pending load delay and
// re-base its interrupt-poll counters.
void dirty_ram_ld_delay_discard();
void dirty_ram_irq_ambient_resync_after_restore();
