// Throughput of the checksum helpers over disc-sized buffers.
#include "disc/crc32.h"
#include "disc/psx_sha256.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_Crc32(benchmark::State& state) {
    std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(2352)->Arg(1 << 20);

static void BM_Sha256(benchmark::State& state) {
    std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
    uint8_t out[32];
    for (auto _ : state) {
        psx_sha256_compute(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(2352)->Arg(1 << 20);
