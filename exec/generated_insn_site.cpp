// Where an instruction of generated game code sits, for fatal messages:
// generated functions keep no pc of their own, so the instruction's word is
// looked for in the code ranges the game's functions were compiled from.
#include "exec/generated_insn_site.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "exec/psx_dispatch.h"
#include "exec/ram_code_word.h"

namespace {

// Every word-aligned address in ranges [first, first + count) holding word;
// ranges that the table shares between functions give each address once.
std::vector<uint32_t> sites_in(const PsxGameTable& t, uint32_t first, uint32_t count, uint32_t word) {
    std::vector<uint32_t> out;
    if (first > t.range_count || count > t.range_count - first) return out;
    for (uint32_t r = first; r < first + count; ++r) {
        const PsxGameCodeRange& range = t.ranges[r];
        for (uint32_t at = 0; at + 4 <= range.length; at += 4) {
            if (psx_ram_code_word(range.start + at) == word) out.push_back(range.start + at);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The row of the function whose host code starts nearest below the return
// address: the function that made the call while the compiler kept the
// functions of one source in order.
const PsxGameDispatchEntry* nearest_below(const PsxGameTable& t, uintptr_t host) {
    const PsxGameDispatchEntry* best = nullptr;
    for (uint32_t i = 0; i < t.row_count; ++i) {
        const uintptr_t fn = reinterpret_cast<uintptr_t>(t.rows[i].fn);
        if (fn && fn <= host && (!best || fn > reinterpret_cast<uintptr_t>(best->fn))) best = &t.rows[i];
    }
    return best;
}

}  // namespace

uint32_t psx_generated_insn_address(uint32_t word, const void* host_return) {
    const PsxGameTable* t = psx_game_table;
    if (!t || !t->ranges || !t->rows) return 0;
    if (const PsxGameDispatchEntry* row = nearest_below(*t, reinterpret_cast<uintptr_t>(host_return))) {
        const std::vector<uint32_t> own = sites_in(*t, row->range_index, row->range_count, word);
        if (own.size() == 1) return own[0];
    }
    const std::vector<uint32_t> all = sites_in(*t, 0, t->range_count, word);
    return all.size() == 1 ? all[0] : 0;
}
