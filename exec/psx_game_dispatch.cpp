// Lookups in the game dispatch table.
#include <cstring>

#include "core/cpu_state.h"
#include "core/generated_stand_ins.h"
#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "exec/psx_dispatch.h"
#include "exec/sorted_rows.h"

const PsxGameTable* psx_game_table = psx_game_table_linked();
uint64_t g_psx_game_compiled_runs = 0;

// One bit per RAM word at which a row of the table in use starts, built on the
// first ask after the table changes: the interpreter asks at every sequential
// game-text instruction, and most are no row, so the search is skipped.
static uint8_t s_row_map[PSX_RAM_SIZE / 32];
static const PsxGameTable* s_row_map_table = nullptr;
static bool s_row_map_built = false;

static void row_map_build(const PsxGameTable* t) {
    std::memset(s_row_map, 0, sizeof s_row_map);
    for (uint32_t i = 0; t->rows && i < t->row_count; ++i) {
        uint32_t phys = t->rows[i].address & 0x1FFFFFFFu;
        if (phys < PSX_RAM_SIZE) s_row_map[phys >> 5] |= (uint8_t)(1u << ((phys >> 2) & 7));
    }
    s_row_map_table = t;
    s_row_map_built = true;
}

void psx_game_table_use(const PsxGameTable* table) {
    psx_game_table = table;
    s_row_map_built = false;
}

int psx_game_address_in_text(uint32_t address) {
    const PsxGameTable* t = psx_game_table;
    uint32_t phys = address & 0x1FFFFFFFu;
    return t && phys >= t->text_lo && phys <= t->text_hi;
}

static SortedRowMemo s_game_find_memo[SORTED_ROW_MEMO_SLOTS];

const PsxGameDispatchEntry* psx_game_find(uint32_t address) {
    const PsxGameTable* t = psx_game_table;
    if (!t || !t->rows) return nullptr;
    return sorted_rows_find(t->rows, t->row_count, address & 0x1FFFFFFFu,
                            [](const PsxGameDispatchEntry& r) { return r.address & 0x1FFFFFFFu; }, s_game_find_memo);
}

int psx_game_is_function_entry(uint32_t address) { return psx_game_find(address) != nullptr; }

// A row's code ranges, each still equal to the executable's text image. A row
// naming ranges outside the table fails.
static int row_native_ok(const PsxGameDispatchEntry* row, uint32_t address) {
    const PsxGameTable* t = psx_game_table;
    if (!row || row->range_count == 0 || !t->ranges) return 0;
    if (row->range_index > t->range_count || row->range_count > t->range_count - row->range_index) return 0;
    for (uint32_t i = 0; i < row->range_count; ++i) {
        const PsxGameCodeRange& g = t->ranges[row->range_index + i];
        PsxCodeRange r{g.start, g.length};
        if (!dirty_ram_text_native_ok_ranges_from(&r, 1, address)) return 0;
    }
    return 1;
}

int psx_game_text_native_ok(uint32_t address) {
    if (__builtin_expect(g_psx_stand_ins.game_text_native_ok != nullptr, 0)) return g_psx_stand_ins.game_text_native_ok(address);
    return row_native_ok(psx_game_find(address), address);
}
int psx_game_text_native_ok_full(uint32_t address) {
    const PsxGameTable* t = psx_game_table;
    uint32_t phys = address & 0x1FFFFFFFu;
    if (t && phys < PSX_RAM_SIZE && !g_psx_stand_ins.game_text_native_ok) {
        if (!s_row_map_built || s_row_map_table != t) row_map_build(t);
        if (!(s_row_map[phys >> 5] & (1u << ((phys >> 2) & 7)))) return 0;  // no row starts here
    }
    return psx_game_text_native_ok(address);
}

static PsxGameStandIn s_stand_in = nullptr;

void psx_game_dispatch_set_stand_in(PsxGameStandIn stand_in) { s_stand_in = stand_in; }

int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) {
    const PsxGameDispatchEntry* row = psx_game_find(address);
    if (!row_native_ok(row, address)) return 0;
    psx_check_interrupts_dispatch_entry(ctx, address);
    ctx->pc = row->resume_pc;
    if (s_stand_in && s_stand_in(ctx, address)) return 1;
    ++g_psx_game_compiled_runs;
    row->fn(ctx);
    return 1;
}
