// A root-counter step costs the same however many cycles it covers: the count
// jumps from event to event instead of ticking.
#include <benchmark/benchmark.h>

#include "core/timers.h"

namespace {

void BM_TimersAdvance(benchmark::State& state) {
    timers_init();
    timers_write(0x1F801104, 0x0000);  // counter 0: system clock, no IRQ
    timers_write(0x1F801124, 0x0200);  // counter 2: divided by 8
    uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        timers_advance(n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TimersAdvance)->Arg(1)->Arg(64)->Arg(16384);

}  // namespace
