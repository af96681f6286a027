// Cost of the translation hook that runs at every guest function dispatch:
// with translation off, with tables loaded but registers holding numbers, and
// for a text that is replaced.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "xlate/text_xlate_hash.h"
#include "xlate/text_xlate_hooks.h"
#include "xlate/text_xlate_state.h"

namespace {

constexpr uint32_t k_text = 0x80010000;
const uint8_t k_kana[] = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x00};

void arm(bool on) {
    using namespace Vandrel;
    std::lock_guard<std::mutex> lock(g_mtx);
    g_table.clear();
    if (on) g_table[xlate_text_hash(k_kana, sizeof k_kana - 1)] = XlateEntry{"Hello there", TERM_NUL};
    g_apply_armed = on;
}

CPUState guest(uint32_t a0) {
    CPUState ctx{};
    ctx.gpr[29] = 0x801FFF00;
    ctx.gpr[4] = a0;
    ctx.gpr[5] = 0x00000010;  // a count
    ctx.gpr[6] = 0x1F801810;  // an I/O port
    ctx.gpr[7] = 0x80020000;  // a pointer to zeroed data
    return ctx;
}

void BM_XlateHookOff(benchmark::State& state) {
    arm(false);
    CPUState ctx = guest(k_text);
    for (auto _ : state) {
        text_xlate_on_dispatch(&ctx, 0x80030000);
        benchmark::DoNotOptimize(ctx.gpr[4]);
    }
}
BENCHMARK(BM_XlateHookOff);

void BM_XlateHookOnNoText(benchmark::State& state) {
    arm(true);
    CPUState ctx = guest(0x00001234);
    for (auto _ : state) {
        text_xlate_on_dispatch(&ctx, 0x80030000);
        benchmark::DoNotOptimize(ctx.gpr[4]);
    }
}
BENCHMARK(BM_XlateHookOnNoText);

void BM_XlateHookReplace(benchmark::State& state) {
    arm(true);
    std::memcpy(memory_get_ram_ptr() + (k_text & 0x1FFFFF), k_kana, sizeof k_kana);
    for (auto _ : state) {
        CPUState ctx = guest(k_text);
        text_xlate_on_dispatch(&ctx, 0x80030000);
        benchmark::DoNotOptimize(ctx.gpr[4]);
    }
}
BENCHMARK(BM_XlateHookReplace);

}  // namespace
