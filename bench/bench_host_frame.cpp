// Host frame cost on the software presentation path, guest excluded: one
// sdl_vblank_present_body per iteration with a 320 x 240 15-bit display, at
// internal scale 1 and 2 (events, pads, the audio step, composition of the
// display image, texture upload and present). Unpaced, so the wall clock
// waits are not measured. Without an X display SDL's offscreen video driver
// stands in.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "video/display_cadence.h"
#include "video/host_frame.h"
#include "video/sw_present.h"
#include "video/video_state.h"

namespace {

bool s_ready = false;
int s_scale = 0;

bool set_up_once() {
    if (s_ready) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    sdl_window = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    if (!sdl_window) return false;
    gpu_init();
    gr_set_backend(GR_SOFTWARE);
    // A 320 x 240 display at the top of VRAM, with a pattern in it.
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 0x260u | ((0x260u + 320u * 8u) << 12));
    gpu_write_gp1(0x07000000u | 16u | ((16u + 240u) << 10));
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u);
    uint16_t* vram = gpu_get_vram_ptr();
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) vram[y * 1024 + x] = uint16_t((x * 7 + y * 13) & 0x7FFF);
    g_guest_frame_period_ms = 0;  // unpaced: the display probe keeps the guest period
    g_frame_period_ms = 0;
    g_video_vsync = 0;
    g_video_aa = 0;
    s_ready = true;
    return true;
}

bool use_scale(int s) {
    if (s == s_scale) return true;
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    delete[] sdl_pixel_buf;
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_pixel_buf = nullptr;
    g_video_scale = s;
    gr_set_scale(s);
    s_scale = s;
    return ensure_sw_sdl_present() == 0;
}

void BM_HostFrameSoftware(benchmark::State& state) {
    if (!set_up_once() || !use_scale(int(state.range(0)))) {
        state.SkipWithError("no SDL window or renderer");
        return;
    }
    for (auto _ : state) sdl_vblank_present_body();
    state.SetLabel("scale " + std::to_string(state.range(0)));
}
BENCHMARK(BM_HostFrameSoftware)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
