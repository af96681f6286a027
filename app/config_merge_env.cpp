// After the files: the controller lock, the features mods own, and the
// environment overrides of the presentation switches.
#include <cstdio>
#include <cstdlib>

#include "app/config_merge.h"
#include "config/config_helpers.h"
#include "devices/sio.h"
#include "platform/psx_env.h"
#include "video/mod_display_settings.h"
#include "video/presenter_settings.h"
#include "video/smooth_60.h"
#include "video/video_state.h"

namespace {

void clamp_mod_owned() {
    if (g_auto_skip_fmv) {
        g_auto_skip_fmv = 0;
        std::printf("vandrel: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    }
    if (g_frame_interpolation || g_frame_interpolation_fps != 0) {
        g_frame_interpolation = 0;
        g_frame_interpolation_fps = 0;
        std::printf("vandrel: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    }
    // Compares the ratios by cross-multiplying, without rounding: 8:6 gives 24 and 24 and passes
    // as 4:3, while 16:9 gives 48 and 36 and is clamped.
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        std::printf("vandrel: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
                    g_video_aspect_num, g_video_aspect_den);
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
    }
}

void apply_environment() {
    g_low_latency_input = psx_env_switch("PSX_LOW_LATENCY_INPUT", g_low_latency_input) != 0;
    int64_t n = 0;
    if (psx_env_parse_i64("PSX_VSYNC", &n)) g_video_vsync = static_cast<int>(n);
    // The default of -1 stands for "no answer", so the setting is touched only when the variable
    // gives one.
    if (const int on = psx_env_switch("PSX_SMOOTH_60FPS", -1); on >= 0) psx_smooth_60fps_set(on != 0);
    g_frame_interpolation = psx_env_switch("PSX_FRAME_INTERPOLATION", g_frame_interpolation) != 0;
    // Takes 0 or a rate within the limits; another number leaves the rate as it was.
    if (psx_env_parse_i64("PSX_FRAME_INTERPOLATION_FPS", &n) &&
        (n == 0 || (n >= VandrelV4::k_interpolation_fps_min && n <= VandrelV4::k_interpolation_fps_max)))
        g_frame_interpolation_fps = static_cast<int>(n);
}

}  // namespace

void merge_locks_and_environment(LaunchValues* v) {
    // A lock puts back the modes kept from game.toml, undoing what later sources chose.
    if (v->controller_lock) {
        v->pad_mode = v->config_pad_mode;
        if (v->pad_mode[0] == 2 && v->pad_mode[1] == 2) sio_set_multitap_analog(0);
    }
    // The clamps come before the environment, so they drop values from the files while
    // PSX_FRAME_INTERPOLATION can still turn interpolation on.
    clamp_mod_owned();
    apply_environment();
}
