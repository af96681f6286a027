// Primitives per second through the OpenGL backend on Mesa's software
// rasterizer under a virtual X display, beside the software rasterizer on the
// same scenes. Each iteration draws one batch of primitives and makes the
// result visible to the CPU (GL: a read of one VRAM word, which flushes,
// packs and reads back), so both figures cover the whole path.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "gpu/gpu_render.h"
#include "gpu/sw_renderer.h"
#include "tests/app/xvfb_display.h"
#include "video/gl_backend_ops.h"
#include "video/gl_renderer.h"

namespace {

std::vector<uint16_t> s_vram(1024 * 512);

bool gl_up() {
    static const bool s_up = [] {
        const std::string& display = XvfbDisplay::name();
        if (display.empty()) return false;
        setenv("DISPLAY", display.c_str(), 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        gl_renderer_window_attributes();
        SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        glb_init(s_vram.data());
        glb_set_scale(1);
        return w && gl_renderer_init_context(w);
    }();
    return s_up;
}

// Scene kinds: 0 flat triangles, 1 Gouraud triangles, 2 textured 4-bit
// sprites, 3 semi-transparent textured 15-bit sprites cycling through the four
// modes, 4 the same in mode 0 only (each one is drawn on its own; on Mesa's
// software rasterizer a change of blending state costs far more than a draw).
void draw_scene(const GpuRendererBackend& b, int kind, int count) {
    b.set_color_modulation(128, 128, 128, 0);
    for (int i = 0; i < count; i++) {
        const int x = (i * 37) % 280, y = (i * 53) % 200;
        switch (kind) {
        case 0: b.draw_flat_triangle(x, y, x + 32, y + 4, x + 8, y + 30, static_cast<uint16_t>(i)); break;
        case 1: b.draw_gouraud_triangle(x, y, 0x001F, x + 32, y + 4, 0x03E0, x + 8, y + 30, 0x7C00); break;
        case 2: b.draw_textured_rect(x, y, 16, 16, (i * 16) & 255, 0, 0, 480, 5); break;
        default:
            b.set_semi_transparency(1, kind == 3 ? i & 3 : 0);
            b.draw_textured_rect(x, y, 16, 16, 0, 0, 0, 0, 8 | (2 << 7));
            b.set_semi_transparency(0, 0);
            break;
        }
    }
    benchmark::DoNotOptimize(b.vram_read(0, 0));
}

constexpr int k_per_iteration = 500;

void BM_Software(benchmark::State& state) {
    std::vector<uint16_t> vram(1024 * 512, 0x1234);
    sw_renderer_init(vram.data());
    sw_renderer_set_scale(1);
    for (auto _ : state) draw_scene(SW_BACKEND, static_cast<int>(state.range(0)), k_per_iteration);
    state.SetItemsProcessed(state.iterations() * k_per_iteration);
}

void BM_OpenGL(benchmark::State& state) {
    if (!gl_up()) {
        state.SkipWithError("no OpenGL context (Xvfb and Mesa are needed)");
        return;
    }
    glb_init(s_vram.data());
    for (auto _ : state) draw_scene(GL_BACKEND, static_cast<int>(state.range(0)), k_per_iteration);
    state.SetItemsProcessed(state.iterations() * k_per_iteration);
}

}  // namespace

BENCHMARK(BM_Software)->DenseRange(0, 4)->ArgName("scene");
BENCHMARK(BM_OpenGL)->DenseRange(0, 4)->ArgName("scene")->UseRealTime();
