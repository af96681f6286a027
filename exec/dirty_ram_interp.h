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

// After a machine-state load: drop the interpreter's pending load delay and
// re-base its interrupt-poll counters.
void dirty_ram_ld_delay_discard();
void dirty_ram_irq_ambient_resync_after_restore();

// ---- One instruction -------------------------------------------------------

// Refused instructions: the last one, and the count of all.
extern int32_t g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;

extern int32_t g_mixed_depth;  // compiled code entered from interpreted code

// Executes insn fetched from pc. Writes the sequential successor to *next_out and
// returns 0 to go on there, or 1 when control left sequential flow: the pc word
// then holds where execution goes on (0 = the guest function returned, or the
// instruction was refused: g_unsupported_seen).
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);
// The same without the load-delay model.
int exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);

// The instruction word at a physical address: RAM (mirrors wrap) or BIOS ROM;
// anything else reads 0xFFFFFFFF, which is refused.
uint32_t fetch_word(uint32_t physical);
