// Following the pc word through the generated game table.
#include "tests/exec/generated/guest_harness.h"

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

int harness_run(CPUState* ctx, uint32_t address, int max_calls) {
    int calls = 0;
    while (address != 0 && calls < max_calls) {
        const PsxGameDispatchEntry* row = harness_row(address);
        if (!row) return -1;
        ctx->pc = row->resume_pc;
        row->fn(ctx);
        calls++;
        address = ctx->pc;
    }
    return calls;
}

