// Movie decoding: one 320 x 240 frame (300 macroblocks) of run-length data
// with a real DCT matrix, fed as DMA blocks and drained as DMA words, in the
// 15-bit and 24-bit output formats.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tests/devices/mdec_stream.h"

using namespace mdec_test;

namespace {

constexpr int MACROBLOCKS = 20 * 15;

Matrix dct_matrix() {
    Matrix mx;
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) {
            const double c = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
            mx.m[u][x] = static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 0x7FFF)));
        }
    return mx;
}

// A block with a DC and n coefficients spread over the low frequencies.
void add_block(std::vector<uint16_t>* h, uint32_t seed, int n) {
    h->push_back(dc(8, static_cast<int>(seed % 200) - 100));
    for (int i = 0; i < n; ++i) h->push_back(coef(i % 3, static_cast<int>((seed >> (i % 8)) % 40) - 20));
    h->push_back(EOB);
}

std::vector<uint32_t> frame(uint32_t depth) {
    std::vector<uint16_t> h;
    for (int mb = 0; mb < MACROBLOCKS; ++mb)
        for (int b = 0; b < 6; ++b) add_block(&h, static_cast<uint32_t>(mb * 6 + b) * 2654435761u, b < 2 ? 3 : 10);
    return decode(depth, h);
}

void decode_frames(benchmark::State& state, uint32_t depth) {
    mdec_init();
    send(command(QUANT_BOTH, quant_params(2)));
    send(command(SCALE, scale_params(dct_matrix())));
    const std::vector<uint32_t> in = frame(depth);
    std::vector<uint32_t> out(MACROBLOCKS * 768 / 4);
    for (auto _ : state) {
        uint32_t taken = mdec_dma_write_words(in.data(), static_cast<uint32_t>(in.size()));
        uint32_t words = mdec_dma_read_words(out.data(), static_cast<uint32_t>(out.size()));
        benchmark::DoNotOptimize(taken);
        benchmark::DoNotOptimize(words);
    }
    state.SetItemsProcessed(state.iterations() * MACROBLOCKS);
}

void BM_DecodeFrame15(benchmark::State& state) { decode_frames(state, 3); }
void BM_DecodeFrame24(benchmark::State& state) { decode_frames(state, 2); }
BENCHMARK(BM_DecodeFrame15);
BENCHMARK(BM_DecodeFrame24);

}  // namespace
