// Setters of the plug-in host API that change the host frame's settings.
#include "video/mod_display_settings.h"

#include <cstdio>
#include <vector>

#include "platform/value_text.h"
#include "video/display_cadence.h"
#include "video/video_state.h"

// Stores the display, pacing, disc and controller choices that plug-ins make, after checking them.
// Each setter tests its arguments before it writes, so a rejected call leaves the earlier choice
// in force, and a later accepted call replaces it. Some choices pull other settings along, such as
// vsync or the renderer flag. Frame hooks are kept in a separate list that mod_frame_hooks_run
// walks.
int g_ws_adaptive_view = 0;
int g_ws_adaptive_max_num = 16;
int g_ws_adaptive_max_den = 9;
int g_video_renderer_gl = 0;
int g_frame_interpolation_fps = 0;
int g_frame_interpolation_blend = 0;
int g_auto_skip_fmv = 0;
std::string g_bezel_path;
// The setter accepts 0 as a real value, so the absence of a choice needs a number outside the
// accepted range.
int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int32_t g_mod_controller_mode_override[2] = {-1, -1};

namespace {

// The release count that a reset puts in place; the other load and disc values go back to -1
// instead.
constexpr uint32_t k_default_release_frames = 6;

std::vector<void (*)()>& mod_frame_hooks() {
    // Being local to the function, the list is constructed on first use, so even a hook registered
    // during static initialisation finds it ready.
    static std::vector<void (*)()> s_hooks;
    return s_hooks;
}

// Aspects from 4:3 to 32:9 with terms 1..99.
bool aspect_ok(uint32_t num, uint32_t den) {
    if (num < 1 || num > 99 || den < 1 || den > 99) return false;
    // Cross-multiplied to stay in integers: num/den >= 4/3 becomes num * 3 >= den * 4, and num/den
    // <= 32/9 becomes den * 32 >= num * 9. 16:9 passes with 48 >= 36 and 288 >= 144; 5:4 fails
    // because 15 is below 16. The limit of 99 keeps the products far from overflow.
    return num * 3 >= den * 4 && den * 32 >= num * 9;
}

// 0 passes as a special value whose meaning the caller sets: uncapped for the VBlank rate, display
// refresh for interpolation.
bool rate_ok(uint32_t fps) { return fps == 0 || (fps >= 60 && fps <= 1000); }
bool pad_mode_ok(uint32_t mode) { return mode == 1 || mode == 2; }

}  // namespace

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
    if (!aspect_ok(num, den)) {
        std::fprintf(stderr, "vandrel: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = int(num);
    g_video_aspect_den = int(den);
    // Fixed and adaptive aspect exclude each other, so the last accepted call wins.
    g_ws_adaptive_view = 0;
    std::printf("vandrel: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den) {
    if (!aspect_ok(num, den)) {
        std::fprintf(stderr, "vandrel: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
        return 0;
    }
    // The pair is the widest aspect allowed; the current display aspect is left alone and serves
    // as the initial one.
    g_ws_adaptive_max_num = int(num);
    g_ws_adaptive_max_den = int(den);
    g_ws_adaptive_view = 1;
    std::printf("vandrel: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                g_video_aspect_num, g_video_aspect_den, num, den);
    return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps) {
    if (!rate_ok(fps)) {
        std::fprintf(stderr, "vandrel: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    if (fps == 0) {
        // A period of 0.0 stands for uncapped here. Vsync goes off too, since waiting for the
        // display would still limit the rate.
        g_guest_frame_period_ms = g_frame_period_ms = 0.0;
        g_video_vsync = 0;
        std::printf("vandrel: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    // 50 FPS gives 20.0 ms and 60 FPS about 16.6667 ms; the guest and host periods are set
    // together so that they stay equal.
    g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / double(fps);
    // Vsync would tie presents to the display's refresh instead of the chosen rate; at 60 the
    // existing setting is kept.
    if (fps != 60) g_video_vsync = 0;
    std::printf("vandrel: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
                g_frame_period_ms);
    return 1;
}

int psx_mod_set_frame_interpolation(uint32_t fps) {
    if (!rate_ok(fps)) {
        std::fprintf(stderr, "vandrel: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    // Interpolation brings the OpenGL renderer flag with it and turns vsync off, but leaves both
    // frame periods untouched. A rate of 0 is stored as it is and means the display's refresh.
    g_video_renderer_gl = 1;
    g_video_vsync = 0;
    g_frame_interpolation = 1;
    g_frame_interpolation_fps = int(fps);
    if (fps)
        std::printf("vandrel: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                    "remains stock (no motion vectors)\n",
                    fps);
    else
        std::printf("vandrel: mod selected display-refresh presentation-only temporal blending; guest timing "
                    "remains stock (no motion vectors)\n");
    return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t blend) {
    if (blend > 1) {
        std::fprintf(stderr, "vandrel: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    g_frame_interpolation_blend = int(blend);
    std::printf("vandrel: frame-interpolation blend = %s\n", blend ? "motion-adaptive clarity" : "linear crossfade");
    return 1;
}

int psx_mod_set_auto_skip_fmv(int on) {
    if (on != 0 && on != 1) {
        std::fprintf(stderr, "vandrel: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    g_auto_skip_fmv = on;
    std::printf("vandrel: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !path[0]) {
        std::fprintf(stderr, "vandrel: mod rejected empty bezel artwork path\n");
        return 0;
    }
    // The path is copied and no file is opened here, so a return of 1 does not say that the image
    // exists or can be decoded.
    g_bezel_path = path;
    g_video_renderer_gl = 1;
    std::printf("vandrel: mod selected bezel artwork %s\n", value_shown(path).c_str());
    return 1;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
    // Both arguments are unsigned and may be 0, so only the upper bounds need a test; these also
    // keep the conversions to int exact.
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "vandrel: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                     multiplier, release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = int(multiplier);
    g_mod_load_release_frames = int(release_frames);
    return 1;
}

int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
    // There are two exclusive forms: a divisor of 1..1024, where the budget is ignored, or divisor
    // 0 with a budget of 1..256. So (4, 999) stores 4 and -1, (0, 8) stores 0 and 8, and (0, 0) is
    // rejected.
    const bool by_divisor = divisor >= 1 && divisor <= 1024;
    const bool instant = divisor == 0 && instant_budget >= 1 && instant_budget <= 256;
    if (!by_divisor && !instant) {
        std::fprintf(stderr, "vandrel: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                     instant_budget);
        return 0;
    }
    g_mod_disc_speed_divisor = int(divisor);
    g_mod_disc_instant_rate = by_divisor ? -1 : int(instant_budget);
    return 1;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
    // The player number indexes a two-element array directly, so it counts from 0.
    if (player > 1 || !pad_mode_ok(mode)) {
        std::fprintf(stderr, "vandrel: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override[player] = int32_t(mode);
    return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player, ControllerPolicyFn callback, uint32_t initial_mode,
                                               uint32_t capable) {
    if (player > 1 || !callback || !pad_mode_ok(initial_mode)) {
        std::fprintf(stderr, "vandrel: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    // The whole entry is replaced, which drops any earlier callback of that player; any nonzero
    // `capable` is stored as 1.
    g_mod_controller_policy[player] = ControllerPolicyEntry{callback, int32_t(initial_mode), capable ? 1 : 0};
    return 1;
}

void mod_register_frame_hook(void (*fn)()) {
    if (fn) mod_frame_hooks().push_back(fn);
}

void mod_frame_hooks_run() {
    // A hook may register another; index so that growth is safe.
    auto& hooks = mod_frame_hooks();
    // The size is read again on each pass, so a hook added during the run is still called in the
    // same run.
    for (size_t i = 0; i < hooks.size(); ++i) hooks[i]();
}

void mod_display_choices_reset() {
    g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
    // Without a callback the entry holds no policy; the mode goes back to 1 and the capable flag
    // to 0.
    g_mod_controller_policy[0] = g_mod_controller_policy[1] = ControllerPolicyEntry{nullptr, 1, 0};
    g_mod_load_wall_multiplier = -1;
    g_mod_load_release_frames = int(k_default_release_frames);
    g_mod_disc_speed_divisor = -1;
    g_mod_disc_instant_rate = -1;
    g_frame_interpolation_blend = 0;
}
