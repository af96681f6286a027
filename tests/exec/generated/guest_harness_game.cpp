// Following the pc word through the generated game table, or through the
// interpreter for the same program.
#include "tests/exec/generated/guest_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"
#include "exec/dirty_ram_interp.h"

// Binary search that compares addresses with the top three bits masked off, so 0x80010000 and
// 0xA0010000 find the same row. It relies on the table rising strictly by masked address.
const PsxGameDispatchEntry* harness_row(uint32_t address) {
    uint32_t lo = 0, hi = k_psx_game_dispatch_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t a = k_psx_game_dispatch[mid].address & 0x1FFFFFFFu;
        if (a == (address & 0x1FFFFFFFu)) return &k_psx_game_dispatch[mid];
        if (a < (address & 0x1FFFFFFFu)) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// Reaching max_calls returns the count as well, so a positive result alone does not prove that the
// program ended; ctx->pc is then still non-zero.
int harness_run(CPUState* ctx, uint32_t address, int max_calls) {
    int calls = 0;
    while (address != 0 && calls < max_calls) {
        const PsxGameDispatchEntry* row = harness_row(address);
        if (!row) return -1;
        // Tells the function where to start: 0 for its entry, or the block's own address for a
        // resume row.
        ctx->pc = row->resume_pc;
        row->fn(ctx);
        calls++;
        address = ctx->pc;
    }
    return calls;
}


int harness_run_interpreted(CPUState* ctx, uint32_t address, int max_runs) {
    g_harness.native_ok = 0;
    int runs = 0;
    while (address != 0 && runs < max_runs) {
        ctx->pc = 0;
        if (!dirty_ram_dispatch(ctx, address, 0)) return -1;
        runs++;
        address = ctx->pc;
    }
    g_harness.native_ok = 1;
    return runs;
}

HarnessRunResult harness_capture(const CPUState& ctx) {
    // Copies RAM, so booting again for a second run leaves this result untouched.
    return HarnessRunResult{ctx, std::vector<uint8_t>(g_psx_ram, g_psx_ram + PSX_RAM_SIZE)};
}

void harness_expect_same_run(const HarnessRunResult& a, const HarnessRunResult& b) {
    for (int r = 0; r < 32; r++) EXPECT_EQ(a.cpu.gpr[r], b.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(a.cpu.hi, b.cpu.hi);
    EXPECT_EQ(a.cpu.lo, b.cpu.lo);
    EXPECT_EQ(a.cpu.pc, b.cpu.pc);
    // Stops here on unequal sizes, because the loop indexes both buffers by a's size.
    ASSERT_EQ(a.ram.size(), b.ram.size());
    uint32_t differing = 0;
    for (uint32_t i = 0; i < a.ram.size(); i += 4) {
        uint32_t wa, wb;
        std::memcpy(&wa, &a.ram[i], 4);
        std::memcpy(&wb, &b.ram[i], 4);
        // Each differing word is counted, but just the first eight are printed.
        if (wa != wb && differing++ < 8) ADD_FAILURE() << "RAM word " << std::hex << (0x80000000u + i) << ": " << wa << " vs " << wb;
    }
    EXPECT_EQ(differing, 0u);
}
