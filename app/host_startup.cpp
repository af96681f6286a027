// The host front end: SDL, the input mapping, the audio device and its ring,
// the window with its icon, and the software presenter, with the lines that
// report the chosen modes; or the headless front end.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/host_setup.h"
#include "core/interrupts.h"
#include "gpu/gpu_render.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "host/input/controller_map.h"
#include "host/input/player_input.h"
#include "platform/psx_env.h"
#include "platform/text_file.h"
#include "platform/value_text.h"
#include "platform/x11_window_watch.h"
#include "video/display_cadence.h"
#include "video/gl_presenter.h"
#include "video/host_events.h"
#include "video/gl_renderer.h"
#include "video/mod_display_settings.h"
#include "video/png_decode.h"
#include "video/latency_ring.h"
#include "video/presenter_settings.h"
#include "video/sw_present.h"
#include "video/video_state.h"
#include "video/window_icon.h"

namespace {

// Stick units: 3277 is a tenth of the full 32767, rounded up.
constexpr int k_default_deadzone = 3277;
constexpr int k_max_deadzone = 32767;
constexpr int k_min_window_w = 640;
constexpr int k_fallback_window_w = 1280;
// 64 MiB, which also keeps the byte count within the int that the PNG decoder takes.
constexpr size_t k_max_bezel_bytes = size_t(64) << 20;

void arm_audio_taps();

// Stands in for the whole SDL path of start_host: no window, presenter or input set-up happens
// here, but the audio side still runs, so the taps work headless as well.
void start_headless() {
    audio_trace_init();
    arm_audio_taps();
    sdl_audio_start_pumping();
    std::printf("vandrel: headless frontend enabled\n");
}

// Has to run before SDL_Init, because the joystick drivers read their hints while the subsystem
// starts.
void set_hints() {
    // Our own SIGINT and SIGTERM handlers ask the main thread for an orderly end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_video_aa ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    // Override priority makes this value win over an environment variable of the same name, which
    // the plain SDL_SetHint calls around it give way to.
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
}

// A negative value means unset and takes the fallback; 0 is a real setting and stays 0. The
// fallback is not capped, so callers pass one already in range.
int capped(int value, int fallback) { return value < 0 ? fallback : std::min(value, k_max_deadzone); }

// Each slot falls back to the global value, and that to the default: a global of 5000 with slots
// of -1 and 40000 gives 5000 and 32767. controller_deadzone follows the first player.
void set_deadzones(const LaunchValues& v) {
    const int global = capped(v.deadzone, k_default_deadzone);
    g_players[0].deadzone = capped(v.slot_deadzone[0], global);
    g_players[1].deadzone = capped(v.slot_deadzone[1], global);
    controller_deadzone = g_players[0].deadzone;
}

// VANDREL_AUDIO_TAPS=PREFIX, a diagnostic for tests: when the process ends,
// PREFIX.spu.wav holds what the sound chip mixed and PREFIX.host.wav what the
// audio device was handed, as the trace taps recorded them.
std::string s_tap_prefix;

// Runs as an exit handler, which takes no arguments, so the prefix has to live at file scope. The
// string is constructed before the handler is registered and so is destroyed after it has run.
void write_audio_taps() {
    audio_trace_dump_wav(AUDIO_TAP_SPU_OUT, (s_tap_prefix + ".spu.wav").c_str(), -1, 0);
    audio_trace_dump_wav(AUDIO_TAP_HOST, (s_tap_prefix + ".host.wav").c_str(), -1, 0);
}

void arm_audio_taps() {
    const char* prefix = psx_env_get("VANDREL_AUDIO_TAPS");
    // A prefix already stored means the handler is registered; a second registration would write
    // both files twice.
    if (!prefix || !*prefix || !s_tap_prefix.empty()) return;
    s_tap_prefix = prefix;
    std::atexit(write_audio_taps);
}

void open_audio() {
    arm_audio_taps();
    sdl_audio_startup(g_audio_freq);
}

// The bezel artwork a mod named, behind the picture's bars.
void load_bezel() {
    if (g_bezel_path.empty()) return;
    std::string bytes, why;
    // why collects the reason for the final message. An empty file counts as read, so it needs its
    // own reason here, and empty bytes then skip the decoder.
    switch (platform_read_file(g_bezel_path.c_str(), k_max_bezel_bytes, bytes, why)) {
    case PlatformReadResult::Read:
        if (bytes.empty()) why = "it is empty";
        break;
    case PlatformReadResult::Missing: why = "missing"; break;
    case PlatformReadResult::Failed: break;
    }
    int w = 0, h = 0;
    unsigned char* px = bytes.empty() ? nullptr
                                      : png_decode_rgba(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        int(bytes.size()), &w, &h, &why);
    if (px && gl_renderer_set_bezel(px, w, h))
        std::printf("vandrel: bezel artwork %dx%d from %s\n", w, h, value_shown(g_bezel_path).c_str());
    else if (!why.empty())
        std::printf("vandrel: bezel artwork not loaded: %s: %s\n", value_shown(g_bezel_path).c_str(), why.c_str());
    else
        std::printf("vandrel: bezel artwork not loaded: %s\n", value_shown(g_bezel_path).c_str());
    // Freed whether or not the renderer took the artwork, so the pointer given to
    // gl_renderer_set_bezel is dead from here on.
    if (px) png_decode_free(px);
}

void present_hold_last() { gl_renderer_present_hold_last(); }

// Blending at the display's rate over the guest's: set at start-up and again
// whenever the display cadence changes.
void configure_interpolation() {
    // A frame period of 20 ms gives 50 Hz. A period of 0 or less means uncapped and would spoil
    // the division, so the nominal 59.94 Hz stands in.
    const double guest_hz = g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 59.94;
    gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, g_frame_interpolation_fps, guest_hz,
                                  g_frame_interpolation_blend);
}

// Called through the hook that start_gl_renderer installs. The interpolation is worked out again
// because it depends on the host refresh rate, which may have changed along with the swap
// interval.
void gl_cadence_changed(int swap_interval) {
    gl_renderer_set_swap_interval(swap_interval);
    configure_interpolation();
}

// The OpenGL renderer and its presenter on the window; on failure the software
// backend takes over and the window presents through SDL.
void start_gl_renderer() {
    // Taken before the context is tried, because the failure branch clears the very flag it reads.
    const bool netplay_pinned = gl_renderer_cpu_auth_dual() != 0;
    gl_renderer_set_swap_interval(present_effective_swap_interval());
    if (gl_renderer_init_context(sdl_window)) {
        g_gl_active = 1;
        // Filled by position, so the order must match the declaration of GlPresenterOps; two
        // swapped entries of the same signature would still compile.
        const GlPresenterOps ops{gl_renderer_present_blank,
                                 gl_renderer_flush_cpu_uploads,
                                 gl_renderer_set_interpolation_suspended,
                                 gl_renderer_interpolation_owns_cadence,
                                 gl_renderer_present_wide_fbo,
                                 gl_renderer_present_vram,
                                 gl_renderer_sync_cpu,
                                 gl_renderer_set_fmv_filter,
                                 gl_renderer_present,
                                 present_hold_last,
                                 gl_renderer_set_display_aspect,
                                 gl_renderer_set_scanlines,
                                 gl_renderer_present_probe_take,
                                 gl_renderer_present_rect_dirty,
                                 gl_renderer_runtime_diag};
        gl_presenter_set_ops(&ops);
        present_cadence_set_gl_swap_hook(gl_cadence_changed);
        load_bezel();
    } else {
        // g_gl_active stays 0 on this path, which is what sends start_host on to the SDL renderer.
        // The picture scale follows the software backend unless netplay had pinned it.
        gr_set_backend(GR_SOFTWARE);
        gl_renderer_set_cpu_auth_dual(0);
        g_gl_fbo_present = 0;
        if (!netplay_pinned) g_video_scale = gr_scale();
    }
    configure_interpolation();
}

}  // namespace

// Fits the largest window of the wanted shape into the desktop; a ratio that is not positive
// becomes 4:3. The products are 64-bit so that a large ratio cannot overflow before the division.
void window_size_for(int num, int den, int w0, int usable_w, int usable_h, int* out_w, int* out_h) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    int w, h;
    if (usable_w > 0 && usable_h > 0) {
        // The desktop's width wins over the minimum: a configured 300 becomes 640, but never more
        // than usable_w.
        w = w0 <= 0 ? usable_w : std::min(std::max(w0, k_min_window_w), usable_w);
        h = int(int64_t(den) * w / num);
        // Too tall, so the height now sets the width. For 4:3 on 1920x1040 the first try is
        // 1920x1440; the width then becomes 1386 and the height, rounded down again, 1039. This
        // can take the width below the minimum.
        if (h > usable_h) {
            w = int(int64_t(usable_h) * num / den);
            h = int(int64_t(den) * w / num);
        }
    } else {
        // With the desktop unknown there is no upper limit; an automatic 4:3 window is 1280x960.
        w = w0 <= 0 ? k_fallback_window_w : std::max(w0, k_min_window_w);
        h = int(int64_t(den) * w / num);
    }
    *out_w = w;
    *out_h = h;
}

void choose_host_front_end() {
    if (g_headless) return;
    const char* x11 = psx_env_get("DISPLAY");
    const char* wayland = psx_env_get("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as unset, and either display system is enough to
    // keep the window.
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        std::printf("vandrel: no display (DISPLAY and WAYLAND_DISPLAY are unset); running headless\n");
        g_headless = 1;
    }
}

// The order matters: hints before SDL starts, GL attributes before the window, the GL context
// before the SDL renderer, and the staging buffer once the scale is settled. Each failure prints
// its reason before returning false.
bool start_host(const char* argv0, const LaunchValues& v) {
    if (g_headless) {
        start_headless();
        return true;
    }
    set_hints();
    if (!SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER)) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
            std::fprintf(stderr, "SDL_Init failed: %s\n", value_shown(SDL_GetError()).c_str());
            return false;
        }
    }
    load_input_config(argv0);
    set_deadzones(v);
    refresh_player_devices();
    open_audio();

    const bool gl = gr_backend() == GR_OPENGL;
    Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | (gl ? Uint32{SDL_WINDOW_OPENGL} : Uint32{0});
    // 1 is a borderless window at the desktop's resolution, 2 a real fullscreen mode that may
    // switch the display's resolution.
    if (g_fullscreen == 1) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    else if (g_fullscreen == 2) flags |= SDL_WINDOW_FULLSCREEN;
    // SDL applies GL attributes when it creates the window, so setting them afterwards would have
    // no effect on it.
    if (gl) gl_renderer_window_attributes();
    SDL_Rect usable{0, 0, 0, 0};
    // A failed query leaves an empty rectangle, which window_size_for takes as an unknown desktop.
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
    int w = 0, h = 0;
    window_size_for(g_video_aspect_num, g_video_aspect_den, g_video_win_w, usable.w, usable.h, &w, &h);
    sdl_window = SDL_CreateWindow(v.window_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!sdl_window) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", value_shown(SDL_GetError()).c_str());
        return false;
    }
    psx_apply_window_icon(sdl_window, argv0);
    // A width the user chose is respected; only an automatic window outside fullscreen is
    // maximised.
    if (!g_fullscreen && !g_video_win_w_explicit) SDL_MaximizeWindow(sdl_window);
    refresh_host_display_cadence(1, 1);

    // The renderer's context comes before the SDL renderer's, which would
    // otherwise leave it without a usable GL library.
    g_gl_active = 0;
    if (gl) start_gl_renderer();
    // Reported after the attempt, so a run that fell back is recorded as software and not as the
    // backend that was asked for.
    latency_ring_set_backend(g_gl_active ? "opengl" : "software");
    latency_ring_set_present_mode(present_effective_swap_interval());
    // CPU images for the OpenGL presenter are composed from the 1x CPU copy.
    if (g_gl_active) g_video_scale = 1;

    // Read only now, because the fallback and the line above may both have changed g_video_scale.
    const int factor = sw_present_scale();
    if (!g_gl_active) {
        // Read when the renderer is created, so it has to be set before the call below.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        const Uint32 vsync = present_effective_swap_interval() != 0 ? SDL_RENDERER_PRESENTVSYNC : 0;
        sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED | vsync);
        // Some drivers refuse a vsynced renderer; the second try drops that flag rather than
        // giving up the window.
        if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED);
        if (!sdl_renderer) {
            std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", value_shown(SDL_GetError()).c_str());
            return false;
        }
        // The logical size keeps the display's shape, and SDL scales it to the window with bars
        // where the two differ. At 4:3 the width is four thirds of the height, multiplied by
        // factor in both directions.
        g_logical_w = int(int64_t(factor) * g_video_aspect_num * k_sw_logical_h / g_video_aspect_den);
        SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, k_sw_logical_h * factor);
    }
    // Both presenters need the staging buffer, whereas the texture below belongs to sdl_renderer
    // and exists only without OpenGL.
    if (!sw_present_alloc_staging(factor)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", factor);
        return false;
    }
    if (!g_gl_active && !sw_present_create_texture(factor)) {
        std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", value_shown(SDL_GetError()).c_str());
        return false;
    }
    // Destroyed from outside, the window ends the run in order. Watched once
    // the renderer stands: SDL makes the window anew for an OpenGL renderer.
    if (platform_window_watch(sdl_window, host_ask_window_lost, host_exit_window_lost)) {
        std::printf("vandrel: presenting into X window 0x%08lX\n", platform_window_watched());
        // Flushed at once, since output to a pipe is otherwise held back until the buffer fills.
        std::fflush(stdout);
    }

    // From here on the settings are only reported. The first matching case wins, so the order
    // carries meaning: an unknown refresh rate is named as the reason only when vsync was wanted
    // and neither interpolation nor netplay had already ruled it out.
    const double hz = g_host_refresh_hz;
    if (present_vsync_owns_cadence())
        std::printf("vandrel: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n", hz,
                    g_frame_period_ms);
    else if (g_frame_period_ms <= 0)
        std::printf("vandrel: present cadence: uncapped (no pacer, no vsync)\n");
    else if (!g_video_vsync || g_frame_interpolation || g_netplay_vsync_forced_off)
        std::printf("vandrel: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
    else if (hz <= 0)
        std::printf("vandrel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                    "unknown)\n",
                    g_frame_period_ms);
    else
        std::printf("vandrel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    g_frame_period_ms, hz);
    return true;
}
