// The MIPS R3000A interpreter for guest code that no generated function may run
// (RAM whose bytes changed, RAM without a generated function, overlays without
// native code), and the modified-RAM dispatch that drives it. It works on the
// one CPUState, charges cycles with the models of generated code and hands
// guest calls whose callee can run natively back to compiled code as nested
// host calls.
#pragma once
#include <cstdint>

#include "core/dirty_ram.h"  // the execution maps
#include "core/run_state.h"
#include "exec/dirty_ram_logs.h"

struct CPUState;


// ---- One instruction -------------------------------------------------------

// Refused instructions: the last one, and the count of all.
extern int32_t g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;
extern uint64_t g_dirty_ram_aborts;

extern uint64_t g_dirty_ram_insns_run;   // every interpreted instruction, delay slots included
extern int32_t g_mixed_depth;            // compiled code entered from interpreted code
extern int32_t g_exec_phase;             // 1 interpreting, 3 compiled code on the interpreter's behalf (diag/)
extern int32_t g_nl_exit_code;           // last nested dispatch: 11 bail, 12 continuation, 13 returned
extern uint64_t g_async_rfe_fire_count;  // pc word found cleared by a handler's return

// Executes insn fetched from pc. Writes the sequential successor to *next_out and
// returns 0 to go on there, or 1 when control left sequential flow: the pc word
// then holds where execution goes on (0 = the guest function returned, or the
// instruction was refused: g_unsupported_seen).
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);
// The same without the load-delay model.
int exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);
// Executes the word at address as a branch delay slot; returns its result.
int exec_delay_slot(CPUState* ctx, uint32_t address);

// The instruction word at a physical address: RAM (mirrors wrap) or BIOS ROM;
// anything else reads 0xFFFFFFFF, which is refused.
uint32_t fetch_word(uint32_t physical);
// The host bytes of the 4 KiB page of code holding address (physical or
// virtual), as fetch_word reads them.
const uint8_t* interp_code_page(uint32_t address);
// 1 when word is an encoding the interpreter could plausibly run.
int dirty_ram_word_looks_decodable(uint32_t word);

// ---- Load delay ------------------------------------------------------------

// Commits the pending load into ctx; every exit from interpreted code does.
void dirty_ram_ld_delay_commit(CPUState* ctx);
// Drops the pending load (after a machine-state load).
void dirty_ram_ld_delay_discard();
// Commits the pending load into a 32-entry register array (entry 0 set to 0);
// returns the register, 0 when nothing was pending.
uint32_t dirty_ram_ld_delay_flush(uint32_t* registers);
// Re-bases the interrupt-poll bookkeeping after a machine-state load.
void dirty_ram_irq_ambient_resync_after_restore();

struct CPUState;

// How a guest address in game space runs when it is not (only) a BIOS table
// row: 1 when it ran (pc word = continuation, 0 = returned), 0 when declined.
// stop_address is the dispatcher's return address (0 none).
int dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t stop_address);
// The same for the dispatcher, once its decision (psx_dispatch_decide) has
// found that the interpreter takes address: that is not asked again.
int dirty_ram_dispatch_decided(CPUState* ctx, uint32_t address, uint32_t stop_address);

// ---- Calls and interrupt pumps ----------------------------------------------

// Runs the generated function of address nested: 0 when there is none with
// unchanged code; 1 when it ran, or when the host stack is too deep (then a
// bail is raised and the pc word is address).
int interp_enter_compiled(CPUState* ctx, uint32_t address);
// Runs guest code from target through the dispatcher until it comes back to
// return_address. 0: returned, go on at *next_out; 1: control is elsewhere.
int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t return_address, uint32_t* next_out);
// 0 when the call came back as a call must (sp unchanged, ra = return address),
// else raises a bail and returns 1.
int psx_call_contract(CPUState* ctx, uint32_t return_address, uint32_t sp_before);
// An interrupt check at pc: 0 to go on at pc (pc word = pc), 1 when an
// interrupt redirected control or a bail unwinds.
int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, int site);
// Host stack in use above which compiled code is not entered (bytes).
uint64_t interp_mixed_stack_limit();

// ---- Modified-RAM dispatch -------------------------------------------------

// How a game-space address runs: its generated function, an overlay entry, or
// the interpreter (1, pc word = continuation, 0 = returned); 0 when declined.
// Interpreted flow reaching a nonzero stop_address stops there.
int dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t stop_address);
// Whether the dispatch interprets address on a machine whose written pages are
// `written` (its decision for what neither compiled code nor an overlay
// takes): a word-aligned address on a written page or in the game's text. The
// interpreter still declines it when its first word is one it refuses.
int dirty_ram_interprets(const uint32_t* written, uint32_t address);
// Why the interpreter refuses the instruction word (the reason it records:
// "SPECIAL funct", "REGIMM rt", "COP0 op", "COP2 op", "primary opcode"), or
// null when it runs it.
const char* interp_word_refusal(uint32_t insn);
// 1 when the word is a jump or branch: the word after it runs as its delay
// slot, and sequential flow does not go on to it.
int interp_word_transfers(uint32_t insn);

extern uint32_t g_dirty_interp_chain_target;
int dirty_ram_interp_is_active();
int psx_exec_phase();

enum : uint32_t {
    PSX_DIRTY_PC_TABLE_SIZE = 262144,
    PSX_DIRTY_PC_TABLE_PROBES = 128,
    PSX_DIRTY_RUN_GUARD = 1000000,
    PSX_DIRTY_PUMP_GAP = 4095,
};

struct DirtyRamPcEntry {
    uint32_t address;  // physical; 0 = free
    uint64_t dispatches;
    uint64_t insns;
    uint64_t fresh;  // dispatches that did not continue the previous run
};
extern DirtyRamPcEntry g_dirty_ram_pc_table[PSX_DIRTY_PC_TABLE_SIZE];
// The table entry of a physical address, or null.
const DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t physical);
// Forgets the statistics above, the per-address table, the run chain and the
// one-record logs, as at start-up (a new session of the debug tools, or a
// test, counts afresh).
void dirty_ram_interp_reset_stats();

extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_dirty_ram_unsupported_midblock;

// The last run that stopped before its end (refused instruction or guard).
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry;

// The first dispatch that ended with the pc word 0.
extern uint64_t g_pczero_count;
extern int32_t g_pczero_latched;
extern uint32_t g_pczero_addr;
extern uint32_t g_pczero_ra;
extern int32_t g_pczero_in_exc;
extern uint32_t g_pczero_dirty_safe;

extern uint64_t g_sentinel_reach_dirty;

// Overlay fingerprint support: freeze the interpreter's logs (g_insn_log_frozen,
// with the gate in dirty_ram_logs.h) at the nth entry of an address.
extern uint32_t g_insn_freeze_addr;
extern uint32_t g_insn_freeze_nth;
extern uint32_t g_insn_freeze_count;
