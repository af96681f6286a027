// Package archive expansion: the bit-by-bit DEFLATE decoder on a 4 MiB
// text-like payload, encoded once with zlib.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "mods/mod_deflate.h"
#include "tests/mods/raw_deflate.h"

namespace {

// The fixed seed gives the same bytes on every run, so timings stay comparable. Repeated words
// give the encoder matches to find, and a random byte after about one word in four breaks them up
// with literals.
std::vector<uint8_t> sample(size_t n) {
    static const char* k_words[] = {"sector ", "vblank ", "orvelle ", "texture ", "\n", "0x80010000 "};
    std::mt19937 rng(7);
    std::vector<uint8_t> b;
    while (b.size() < n) {
        for (const char* p = k_words[rng() % 6]; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
        if (rng() % 4 == 0) b.push_back(static_cast<uint8_t>(rng()));
    }
    // The last word can run past n, so the excess is cut off.
    b.resize(n);
    return b;
}

void BM_InflateDeflate(benchmark::State& state) {
    const std::vector<uint8_t> data = sample(4 << 20);
    const std::vector<uint8_t> packed = zlib_raw_deflate(data, 6);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        const bool ok = VandrelV4::inflate_deflate(packed.data(), packed.size(), data.size(), out);
        benchmark::DoNotOptimize(ok);
    }
    // Counts expanded bytes, not packed ones: 4 << 20 = 4,194,304 per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_InflateDeflate)->Unit(benchmark::kMillisecond);

}  // namespace
