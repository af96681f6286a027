// The dispatcher: generated functions store the next guest address in the pc
// word and return; psx_dispatch_impl decides how that address runs (BIOS
// high-level hook, the kernel vector stubs inline, modified-RAM dispatch, the
// active back-end's BIOS table, the unknown-address trap) and keeps going until
// the guest returns to the caller of the dispatch. Also the game table lookups
// that the interpreter, modified-RAM dispatch and generated code use.
#pragma once
#include <cstdint>

#include "core/run_state.h"

#include "exec/psx_game_table.h"

struct CPUState;


// return_address 0: run until the guest returns (pc word 0). Otherwise until
// control comes back to return_address with the stack pointer of the call.
void psx_dispatch_impl(CPUState* ctx, uint32_t address, uint32_t return_address);

// The game dispatch table and its code ranges, as one record so that searches
// use the table's own counts. The text window is physical and inclusive.
struct PsxGameTable {
    const PsxGameDispatchEntry* rows;
    uint32_t row_count;
    const PsxGameCodeRange* ranges;
    uint32_t range_count;
    uint32_t text_lo;
    uint32_t text_hi;
};
// The game table in use: the one the build links, or null without game code.
extern const PsxGameTable* psx_game_table;
// Replaces it (null: no game code); for tests and start-up.
void psx_game_table_use(const PsxGameTable* table);
// The table the build links, or null.
const PsxGameTable* psx_game_table_linked();

// 1 when address & 0x1FFFFFFF lies in the game text window.
int psx_game_address_in_text(uint32_t address);
// 1 when the game table has a row (entry or resume) for the address.
int psx_game_is_function_entry(uint32_t address);
// 1 when the address has a row and every code range of it is unchanged in RAM.
int psx_game_text_native_ok(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
// Generated game functions run by psx_dispatch_game_compiled.
extern uint64_t g_psx_game_compiled_runs;
// Runs the generated game function of the address when its code is unchanged;
// 0 when there is no row or the code changed.
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address);
// A native stand-in for generated game functions, asked before each one runs
// (after the entry's interrupt check, with the pc word set): it answers 1 when
// it performed the call itself, and the generated function is then skipped.
// Null (the default): none. The module that provides it installs it.
typedef int (*PsxGameStandIn)(CPUState* ctx, uint32_t address);
void psx_game_dispatch_set_stand_in(PsxGameStandIn stand_in);
// The row of an address, or null.
const PsxGameDispatchEntry* psx_game_find(uint32_t address);
