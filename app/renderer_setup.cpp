// The renderer backend and the GPU's picture settings.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/host_setup.h"
#include "core/gte_precision.h"
#include "core/pgxp.h"
#include "gpu/gpu.h"
#include "gpu/gpu_debug.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"
#include "video/gl_renderer.h"
#include "video/presenter_settings.h"
#include "video/video_state.h"

namespace {

// Vulkan is first changed to OpenGL in the global itself, because set_scale reads the same global
// later. Any other value than OpenGL then ends as the software renderer.
void choose_backend(bool netplay) {
    if (g_video_renderer == GR_VULKAN) {
        g_video_renderer = GR_OPENGL;
        std::printf("vandrel: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL "
                    "instead.\n");
    }
    g_netplay_vsync_forced_off = 0;
    // Cleared on every path and set again only for netplay with OpenGL, so an earlier choice does
    // not carry over.
    gl_renderer_set_cpu_auth_dual(0);
    const bool gl = g_video_renderer == GR_OPENGL;
    if (!netplay) {
        gr_set_backend(gl ? GR_OPENGL : GR_SOFTWARE);
        std::printf("vandrel: renderer backend requested: %s\n", gl ? "opengl" : "software");
    } else if (gl) {
        // Netplay pins the simulation to the native resolution on the CPU.
        gl_renderer_set_cpu_auth_dual(1);
        g_gl_fbo_present = 1;
        gr_set_backend(GR_OPENGL);
        std::printf("vandrel: netplay \xE2\x80\x94 dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO "
                    "readback)\n");
        std::printf("vandrel: renderer backend requested: opengl (netplay dual-raster)\n");
    } else {
        gr_set_backend(GR_SOFTWARE);
        std::printf("vandrel: renderer backend requested: software (netplay sim)\n");
    }
}

// Returns the factor that was asked for, limited to 1 to 4, while g_video_scale receives the one
// in effect. With a setting of 6 in software netplay, the function returns 4 but the renderer is
// set to 1.
int set_scale(bool netplay) {
    const int factor = std::clamp(g_video_scale, 1, 4);
    if (!netplay) {
        gr_set_scale(factor);
    } else if (g_video_renderer == GR_OPENGL) {
        gr_set_scale(factor);
        if (factor > 1) std::printf("vandrel: netplay GL present supersampling %dx (SW authority stays 1x)\n", factor);
    } else {
        gr_set_scale(1);
        if (factor > 1)
            std::printf("vandrel: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n", factor);
    }
    // From here on the global holds what the renderer reports, so later messages show the real
    // scale and not the setting.
    g_video_scale = gr_scale();
    return factor;
}

// The environment switches are applied to the globals first, each with the present setting as its
// default, and the results then go to the modules. The factor is used only for the hint in the
// message.
void set_precision_and_scanlines(int requested_factor) {
    g_video_geometry_correction = psx_env_switch("PSX_GEOMETRY_CORRECTION", g_video_geometry_correction);
    g_video_perspective_texturing = psx_env_switch("PSX_PERSPECTIVE_TEXTURING", g_video_perspective_texturing);
    g_video_pgxp_cpu_mode = psx_env_switch("PSX_PGXP_CPU_MODE", g_video_pgxp_cpu_mode);
    gte_geometry_correction_set(g_video_geometry_correction);
    gpu_texture_correction_set(g_video_perspective_texturing);
    pgxp_set_cpu_mode(g_video_pgxp_cpu_mode);
    pgxp_set_tolerance(g_video_pgxp_tolerance);
    g_video_scanlines = psx_env_switch("PSX_SCANLINES", g_video_scanlines);
    // Clamped into 0 to 1 as the files clamp it (the start-up's check said so).
    double strength = 0;
    bool clamped = false;
    // The setting is replaced only if the variable is not empty and reads as a number; otherwise
    // the configured strength stays.
    if (const char* e = psx_env_nonempty("PSX_SCANLINE_STRENGTH");
        e && value_decimal_clamped(e, "PSX_SCANLINE_STRENGTH", 0.0, 1.0, &strength, &clamped, nullptr))
        g_video_scanline_strength = static_cast<float>(strength);
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
    // The hint goes by the requested factor: netplay that holds the simulation at 1x does not
    // print it when the settings already ask for 2x or more.
    if (g_video_geometry_correction || g_video_perspective_texturing)
        std::printf("vandrel: geometry correction %s, perspective texturing %s%s\n",
                    g_video_geometry_correction ? "on" : "off", g_video_perspective_texturing ? "on" : "off",
                    g_video_geometry_correction && requested_factor < 2
                        ? " (needs [video] supersampling >= 2 to be visible)"
                        : "");
}

void set_aspect() {
    const int num = g_video_aspect_num, den = g_video_aspect_den;
    gl_renderer_set_display_aspect(num, den);
    // Compares the ratios without division: 4:3 gives 12 and 12 and returns, as 8:6 does, while
    // 16:9 gives 48 and 36 and goes on as widescreen.
    if (num * 3 == den * 4) return;
    g_ws_engaged = 0;  // engages at game entry
    std::printf("vandrel: widescreen %d:%d (%s%s%s; engages at game entry)\n", num, den,
                g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                g_ws_hud_sprt ? " + HUD squash" : "", g_ws_anchor_addr ? " + sprite tags" : "");
}

// Every value other than 1 and 2 gets the last name, 0 included, so the caller prints the name
// only for a kind that is not 0.
const char* screen_name(int kind) { return kind == 1 ? "crt" : kind == 2 ? "composite" : "trinitron"; }

}  // namespace

// The backend is chosen before gpu_init, and the scale and filter are set after it. The scale must
// also come before the supersampling message, which reads the g_video_scale that set_scale has
// updated.
void setup_renderer_and_gpu(bool netplay) {
    choose_backend(netplay);
    gpu_init();
    const int requested = set_scale(netplay);
    gr_set_texture_filter(g_video_texfilter);
    set_precision_and_scanlines(requested);
    set_aspect();
    gpu_set_screen_kind(g_video_screen);
    if (g_video_scale >= 2 || g_video_texfilter == 1)
        std::printf("vandrel: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_scale,
                    g_video_aa ? "on" : "off", g_video_texfilter == 1 ? "bilinear" : "nearest");
    if (g_video_screen != 0) std::printf("vandrel: screen-colour model %s\n", screen_name(g_video_screen));
}
