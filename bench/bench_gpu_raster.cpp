// Software rasterizer throughput: pixels per second for flat, Gouraud, textured
// (large, and many small ones) and shaded textured triangles, flat and
// textured rectangles (sprites) and the VRAM fill, at scale 1 (VRAM only) and
// at the largest internal scale (VRAM plus the high-resolution copy). Pixels
// counts every written pixel of all targets.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/sw_renderer.h"

namespace {

std::vector<uint16_t> s_vram(1024 * 512);

enum Kind { k_flat, k_gouraud, k_textured, k_textured_small, k_shaded_textured, k_flat_rect, k_textured_rect, k_fill };

// A 300 x 220 right triangle at (40, 260), textured from a 4-bit page at (0, 0)
// with its colour table at (0, 250); the rectangles are 256 x 200 at (40, 260)
// from the same page and table.
void draw(Kind kind) {
    const int x0 = 40, y0 = 260, x1 = 340, y1 = 260, x2 = 40, y2 = 480;
    switch (kind) {
    case k_flat: sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, 0x1234); break;
    case k_gouraud: sw_draw_gouraud_triangle(x0, y0, 0x001F, x1, y1, 0x03E0, x2, y2, 0x7C00); break;
    case k_textured:
        sw_draw_textured_triangle(x0, y0, 0, 0, x1, y1, 255, 0, x2, y2, 0, 220, 0, 250, 0);
        break;
    case k_textured_small:
        // 64 triangles of 24 x 24 (a spinning model's faces): the cost per row and per primitive.
        for (int i = 0; i < 64; i++) {
            const int x = 40 + (i % 8) * 32, y = 260 + (i / 8) * 26;
            sw_draw_textured_triangle(x, y, 0, 0, x + 24, y + 3, 60, 8, x + 5, y + 24, 10, 62, 0, 250, 0);
        }
        break;
    case k_shaded_textured:
        sw_draw_shaded_textured_triangle(x0, y0, 0, 0, 0x808080, x1, y1, 255, 0, 0x40C0FF, x2, y2, 0, 220, 0x204080, 0,
                                         250, 0, 0);
        break;
    case k_flat_rect: sw_draw_flat_rect(x0, y0, 256, 200, 0x1234); break;
    case k_textured_rect: sw_draw_textured_rect(x0, y0, 256, 200, 0, 0, 0, 250, 0); break;
    case k_fill: sw_fill_rect(x0, y0, 256, 200, 0x1234); break;
    }
}

// Pixels one primitive writes in all targets (measured once on a clear surface).
int64_t pixels_per_primitive(Kind kind) {
    std::fill(s_vram.begin() + 256 * 1024, s_vram.end(), 0);
    if (g_hr) std::fill(g_hr, g_hr + static_cast<size_t>(g_hr_w) * g_hr_h, 0);
    sw_set_mask_bits(0, 0);
    sw_set_semi_transparency(1, 1);  // additive onto black: written pixels become nonzero
    draw(kind);
    sw_set_semi_transparency(0, 0);
    int64_t n = 0;
    for (size_t i = 256 * 1024; i < s_vram.size(); i++) n += s_vram[i] != 0;
    if (g_hr)
        for (size_t i = static_cast<size_t>(g_hr_w) * 256 * g_scale; i < static_cast<size_t>(g_hr_w) * g_hr_h; i++)
            n += g_hr[i] != 0;
    return n;
}

void bench_primitive(benchmark::State& state, Kind kind) {
    for (size_t i = 0; i < 256 * 1024; i++) s_vram[i] = static_cast<uint16_t>(i * 2654435761u >> 7) | 0x0421;
    sw_renderer_init(s_vram.data());
    sw_renderer_set_scale(static_cast<int>(state.range(0)));
    const int64_t per = pixels_per_primitive(kind);
    for (auto _ : state) {
        draw(kind);
        benchmark::ClobberMemory();
    }
    const double pixels = static_cast<double>(per) * static_cast<double>(state.iterations());
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
    state.counters["pixels/prim"] = static_cast<double>(per);
    sw_renderer_set_scale(1);
}

}  // namespace

BENCHMARK_CAPTURE(bench_primitive, flat, k_flat)->Arg(1)->Arg(SW_MAX_SCALE);
BENCHMARK_CAPTURE(bench_primitive, gouraud, k_gouraud)->Arg(1)->Arg(SW_MAX_SCALE);
BENCHMARK_CAPTURE(bench_primitive, textured, k_textured)->Arg(1)->Arg(SW_MAX_SCALE);
BENCHMARK_CAPTURE(bench_primitive, textured_small, k_textured_small)->Arg(1)->Arg(SW_MAX_SCALE);
BENCHMARK_CAPTURE(bench_primitive, shaded_textured, k_shaded_textured)->Arg(1)->Arg(SW_MAX_SCALE);
BENCHMARK_CAPTURE(bench_primitive, flat_rect, k_flat_rect)->Arg(1)->Arg(SW_MAX_SCALE);
BENCHMARK_CAPTURE(bench_primitive, textured_rect, k_textured_rect)->Arg(1)->Arg(SW_MAX_SCALE);
BENCHMARK_CAPTURE(bench_primitive, fill, k_fill)->Arg(1)->Arg(SW_MAX_SCALE);
