// Mixing cost of the SPU per rendered block: 24 looping voices with volume
// sweeps and reverb, three voices at fixed volumes with reverb (a small
// game's music), and the quiet path with no voice playing.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/spu.h"
#include "tests/testkit/spy.h"

namespace {

void spu_w(uint32_t off, uint32_t v) { spu_write(0x1F801C00u + off, v); }

enum Mix { k_quiet, k_sweeping24, k_fixed3 };

void setup_spu(Mix mix) {
    spu_init();
    uint8_t* ram = spu_get_ram_ptr();
    for (uint32_t i = 0; i < 0x800; ++i) ram[0x1000 + i] = static_cast<uint8_t>(i * 29 + 7);
    for (uint32_t b = 0; b < 0x80; ++b) {
        ram[0x1000 + b * 16] = static_cast<uint8_t>(((b % 5) << 4) | (2 + b % 8));
        ram[0x1001 + b * 16] = b == 0 ? 4 : b == 0x7F ? 3 : 0;
    }
    spu_w(0x1A2, 0xE000);
    for (uint32_t i = 0; i < 32; ++i) spu_w(0x1C0 + 2 * i, i < 10 ? 0x3000 : 0x40 + i * 0x30);
    spu_w(0x184, 0x3000);
    spu_w(0x186, 0x3000);
    spu_w(0x198, 0xFFFF);
    spu_w(0x19A, 0x00FF);
    spu_w(0x180, 0x3FFF);
    spu_w(0x182, 0x3FFF);
    spu_w(0x1AA, 0xC080);
    if (mix == k_quiet) return;
    const uint32_t voices = mix == k_fixed3 ? 3 : 24;
    for (uint32_t n = 0; n < voices; ++n) {
        spu_w(n * 16 + 0x0, 0x0800);
        spu_w(n * 16 + 0x2, mix == k_fixed3 ? 0x0C00 : 0xC008);
        spu_w(n * 16 + 0x4, 0x0800 + n * 0x90);
        spu_w(n * 16 + 0x6, 0x1000 >> 3);
        spu_w(n * 16 + 0x8, 0x0F3F);
        spu_w(n * 16 + 0xA, 0x1FC0);
    }
    spu_w(0x188, mix == k_fixed3 ? 0x0007 : 0xFFFF);
    spu_w(0x18A, mix == k_fixed3 ? 0x0000 : 0x00FF);
}

// 735 frames: one 60 Hz video frame of audio.
void BM_SpuRender(benchmark::State& state) {
    spy_set_enabled(0);  // the fake audio taps would log every block
    setup_spu(static_cast<Mix>(state.range(0)));
    std::vector<int16_t> out(735 * 2);
    for (auto _ : state) {
        spu_render(out.data(), 735);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 735);
}
BENCHMARK(BM_SpuRender)->Arg(k_sweeping24)->Arg(k_fixed3)->Arg(k_quiet);

}  // namespace
