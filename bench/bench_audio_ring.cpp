// The resampling ring: one device callback's worth (1,024 frames at 48 kHz)
// pulled through the 32-tap interpolator, with the pump's pushes keeping the
// ring at its target fill.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/audio/audio_ring.h"

static void BM_RingPull1024(benchmark::State& state) {
    RabConfig cfg;
    rab_config_defaults(&cfg);
    cfg.in_rate = 44100.0;
    cfg.out_rate = 48000.0;
    RabState ring{};
    if (rab_init(&ring, &cfg) != RAB_OK) {
        state.SkipWithError("rab_init failed");
        return;
    }
    std::vector<int16_t> in(2 * 941);
    for (size_t i = 0; i < 941; ++i) in[2 * i] = in[2 * i + 1] = static_cast<int16_t>(10000 * std::sin(i * 0.1));
    for (int i = 0; i < 9; ++i) rab_push(&ring, in.data(), 941);
    std::vector<int16_t> out(2 * 1024);
    for (auto _ : state) {
        rab_push(&ring, in.data(), 941);  // about what 1,024 output frames consume
        rab_pull(&ring, out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    rab_free(&ring);
}
BENCHMARK(BM_RingPull1024);
