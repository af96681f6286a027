// Cost of one guest transfer through the dispatcher: the BIOS table search of
// a table as large as a real BIOS's, the checks after the call, one row call;
// and the RAM back-ends the dispatcher picks (a kernel vector stub, the
// interpreter on a written page) between row calls.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch.h"

namespace {

constexpr uint32_t k_rows = 4000;
uint32_t g_hops = 0;

// Every row hops to the next ROM row until the count runs out.
void hop(CPUState* ctx) {
    ctx->pc = g_hops-- ? 0xBFC00000u + 4 * (g_hops % k_rows) : 0;
}

void dispatch(CPUState* ctx, uint32_t a) { psx_dispatch_impl(ctx, a, 0); }

// Rows of hop (or of the one given for the first row) activated as a BIOS's.
void activate_rows(void (*first)(CPUState*)) {
    static std::vector<PsxBiosDispatchEntry> rows;
    rows.clear();
    for (uint32_t i = 0; i < k_rows; ++i) rows.push_back({0x1FC00000u + 4 * i, 0, i || !first ? hop : first});
    rows.push_back({0, 0, nullptr});
    static PsxBiosDispatchTable table{};
    table = {rows.data(), k_rows, 0x30000, 0x13D44, 0x1FC0A500, 0x1FC1E4D4, 0x46A0, 0x500};
    static PsxBiosImage image{0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "BENCH", 1};
    static PsxBiosBackend backend{&image, dispatch, nullptr, nullptr, 0, &table};
    psx_bios_activate(&backend);
}

void BM_DispatchBiosRowHop(benchmark::State& state) {
    activate_rows(nullptr);
    CPUState ctx{};
    const uint32_t per_run = 1000;
    for (auto _ : state) {
        g_hops = per_run;
        psx_dispatch(&ctx, 0xBFC00000);
    }
    state.SetItemsProcessed(state.iterations() * (per_run + 1));
}
BENCHMARK(BM_DispatchBiosRowHop);

void put_words(uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        std::memcpy(memory_get_ram_ptr() + at, &w, 4);
        at += 4;
    }
}

uint32_t g_ram_target = 0;

// The first row goes on at the RAM target until the count runs out.
void to_ram(CPUState* ctx) { ctx->pc = g_hops-- ? g_ram_target : 0; }

// Row and RAM in turn: the RAM word at target sends the guest back to the
// first ROM row.
void ram_hops(benchmark::State& state, uint32_t target) {
    activate_rows(to_ram);
    g_ram_target = target;
    CPUState ctx{};
    cpu_state_init(&ctx);
    const uint32_t per_run = 1000;
    for (auto _ : state) {
        g_hops = per_run;
        psx_dispatch(&ctx, 0xBFC00000);
    }
    state.SetItemsProcessed(state.iterations() * (2 * per_run + 1));
}

// The B0 vector stub (LUI / ADDIU / JR / NOP), run inline, sends to the row.
void BM_DispatchVectorStubHop(benchmark::State& state) {
    dirty_ram_reset_for_boot();
    put_words(0xB0, {0x3C08BFC0u, 0x25080000u, 0x01000008u, 0});
    ram_hops(state, 0x800000B0u);
}
BENCHMARK(BM_DispatchVectorStubHop);

// A written page the interpreter runs: lui t0, 0xBFC0 / jr t0 / nop.
void BM_DispatchInterpretedHop(benchmark::State& state) {
    dirty_ram_reset_for_boot();
    put_words(0x120000, {0x3C08BFC0u, 0x01000008u, 0});
    dirty_ram_mark_executable_range(0x120000, 0x1000);
    ram_hops(state, 0x80120000u);
}
BENCHMARK(BM_DispatchInterpretedHop);

}  // namespace
