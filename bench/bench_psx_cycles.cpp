// Cost of the hottest runtime paths that generated code inlines: one
// instruction step, one RAM word load through the fast path, one
// instruction-cache hit.
#include <benchmark/benchmark.h>

#include "core/psx_icache.h"
#include "core/psx_inline.h"

namespace {

CPUState fresh_cpu() {
    CPUState ctx{};
    ctx.ld_pending_reg = PSX_LD_NO_REG;
    psx_cycles_reset_for_boot();
    g_psx_cyc_bb_defer = 1;  // as inside a generated function
    return ctx;
}

void BM_CycStep(benchmark::State& state) {
    CPUState ctx = fresh_cpu();
    for (auto _ : state) {
        psx_cyc_step(&ctx, 1u << 4);
        benchmark::ClobberMemory();
    }
    psx_cyc_batch_flush();
    benchmark::DoNotOptimize(psx_cycle_count);
}
BENCHMARK(BM_CycStep);

void BM_RamWordLoadFastPath(benchmark::State& state) {
    CPUState ctx = fresh_cpu();
    uint32_t addr = 0x80010000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_cyc_load_word(&ctx, addr, 5, 1u << 4));
        addr = 0x80010000 | ((addr + 4) & 0xFFFC);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RamWordLoadFastPath);

void BM_IcacheFetchHit(benchmark::State& state) {
    CPUState ctx = fresh_cpu();
    psx_icache_reset();
    psx_icache_fetch(&ctx, 0x80010000);
    for (auto _ : state) {
        psx_icache_fetch(&ctx, 0x80010000);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IcacheFetchHit);

}  // namespace
