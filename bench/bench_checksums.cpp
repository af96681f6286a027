// Throughput of the checksum helpers over disc-sized buffers and guest RAM.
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

// Guest RAM as a short run leaves it: 2 MiB of static storage, all of it
// written, one page in eight holding data and the rest zeroes.
alignas(4096) static uint8_t s_ram[size_t(2) << 20];

static void BM_Crc32MemoryMostlyZero(benchmark::State& state) {
    for (size_t at = 0; at < sizeof s_ram; ++at) s_ram[at] = (at / 4096) % 8 ? 0 : uint8_t(at * 7 + 1);
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute_memory(s_ram, sizeof s_ram));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof s_ram));
}
BENCHMARK(BM_Crc32MemoryMostlyZero);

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
