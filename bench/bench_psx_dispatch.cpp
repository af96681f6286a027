// Cost of one guest transfer through the dispatcher: the BIOS table search of
// a table as large as a real BIOS's, the checks after the call, one row call.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/cpu_state.h"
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

void BM_DispatchBiosRowHop(benchmark::State& state) {
    static std::vector<PsxBiosDispatchEntry> rows;
    rows.clear();
    for (uint32_t i = 0; i < k_rows; ++i) rows.push_back({0x1FC00000u + 4 * i, 0, hop});
    rows.push_back({0, 0, nullptr});
    static PsxBiosDispatchTable table{};
    table = {rows.data(), k_rows, 0x30000, 0x13D44, 0x1FC0A500, 0x1FC1E4D4, 0x46A0, 0x500};
    static PsxBiosImage image{0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "BENCH", 1};
    static PsxBiosBackend backend{&image, dispatch, nullptr, nullptr, 0, &table};
    psx_bios_activate(&backend);
    CPUState ctx{};
    const uint32_t per_run = 1000;
    for (auto _ : state) {
        g_hops = per_run;
        psx_dispatch(&ctx, 0xBFC00000);
    }
    state.SetItemsProcessed(state.iterations() * (per_run + 1));
}
BENCHMARK(BM_DispatchBiosRowHop);

}  // namespace
