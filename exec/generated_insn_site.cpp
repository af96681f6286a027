// Where an instruction of generated game code sits, for fatal messages:
// generated functions keep no pc of their own. They fetch at every block start
// and every 16-byte line, so the instruction lies between the newest fetch and
// the end of its line, and it is the first copy of its word there: the code
// from the fetch on runs in order, and an earlier copy of a word that stops the
// machine would have stopped it already. Failing that (a fetch the calling code
// did not make), the word is looked for in the code ranges the game's
// functions were compiled from.
#include "exec/generated_insn_site.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/psx_icache.h"
#include "exec/psx_dispatch.h"
#include "exec/ram_code_word.h"

namespace {

// The first address from the newest fetch to the end of its line that holds
// word; 0 when none does or the fetch was not from RAM.
uint32_t site_after_last_fetch(uint32_t word) {
    const uint32_t from = g_psx_icache_last_fetch;
    if ((from & 3u) || (from & 0x1FFFFFFFu) >= PSX_RAM_SIZE * 4u) return 0;
    for (uint32_t at = from; at == from || (at & 15u); at += 4)
        if (psx_ram_code_word(at) == word) return at;
    return 0;
}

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
    if (const uint32_t at = site_after_last_fetch(word)) return at;
    const PsxGameTable* t = psx_game_table;
    if (!t || !t->ranges || !t->rows) return 0;
    if (const PsxGameDispatchEntry* row = nearest_below(*t, reinterpret_cast<uintptr_t>(host_return))) {
        const std::vector<uint32_t> own = sites_in(*t, row->range_index, row->range_count, word);
        if (own.size() == 1) return own[0];
    }
    const std::vector<uint32_t> all = sites_in(*t, 0, t->range_count, word);
    return all.size() == 1 ? all[0] : 0;
}
