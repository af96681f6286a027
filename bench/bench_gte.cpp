// GTE command throughput: RTPT (three projections with the table division)
// and NCDT (three lit, depth-cued vertices), the hot commands of 3D frames.
#include <benchmark/benchmark.h>

#include "core/cpu_state.h"
#include "core/gte.h"
#include "core/gte_precision.h"

namespace {

CPUState make_scene() {
    CPUState cpu{};
    const uint32_t ctrl[][2] = {
        {0, 0x00000FB5}, {1, 0x01420000}, {2, 0xFEC80F8A}, {3, 0x0000FF3E}, {4, 0x0F9A},  // rotation
        {5, 0x10}, {6, 0xFFFFFFE0}, {7, 0x1200},                                           // translation
        {8, 0x08000800}, {9, 0xF8000000}, {10, 0x00000800}, {11, 0x04000C00}, {12, 0x0400},  // light
        {13, 0x200}, {14, 0x180}, {15, 0x100},                                              // background
        {16, 0x0C000400}, {17, 0x04000200}, {18, 0x08000400}, {19, 0x02000200}, {20, 0x0C00},
        {21, 0x800}, {22, 0x600}, {23, 0x400},                                              // far colour
        {24, 160u << 16}, {25, 120u << 16}, {26, 300}, {27, 0xFFFFFF00}, {28, 0x1400000},
    };
    for (const auto& c : ctrl) gte_write_ctrl(&cpu, c[0], c[1]);
    const uint32_t data[][2] = {
        {0, 0xFF800100}, {1, 0x0040}, {2, 0x00C0FF00}, {3, 0xFF80}, {4, 0x01000080}, {5, 0x0100},
        {6, 0x30806040}, {8, 0x0800},
    };
    for (const auto& d : data) gte_write_data(&cpu, d[0], d[1]);
    return cpu;
}

// The projections run inside the replay sandbox: the widescreen decision is the
// same, but the fake GPU's call log of projected-vertex notes stays out of the time.
void BM_Rtpt(benchmark::State& state) {
    CPUState cpu = make_scene();
    gte_replay_side_effects_begin();
    for (auto _ : state) {
        gte_execute(&cpu, 0x0280030);  // RTPT, sf
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
    gte_replay_side_effects_end();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rtpt);

void BM_Ncdt(benchmark::State& state) {
    CPUState cpu = make_scene();
    for (auto _ : state) {
        gte_execute(&cpu, 0x0F80016);  // NCDT, sf, lm
        benchmark::DoNotOptimize(cpu.gte_data[22]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ncdt);

}  // namespace
