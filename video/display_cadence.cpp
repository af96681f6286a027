// Display cadence: pacing period from the panel's refresh rate, and the vsync rule.
#include "video/display_cadence.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>

#include "state/state_hooks.h"
#include "video/latency_ring.h"
#include "video/video_state.h"

double g_guest_frame_period_ms = k_ntsc_frame_period_ms;
double g_frame_period_ms = k_ntsc_frame_period_ms;
double g_host_refresh_hz = 0.0;
// No display index passed in here equals -2, so the first probe is never held back as a repeat.
int g_host_refresh_display_idx = -2;
uint64_t g_host_refresh_last_probe_ms = 0;
int g_present_vsync_disabled = 0;

namespace {
constexpr double k_panel_match_fraction = 0.02;  // a panel within 2 % of the guest rate may lead
constexpr double k_rate_change_hz = 0.05;         // smaller changes are probe noise
constexpr uint64_t k_probe_interval_ms = 1000;

// Null until a presenter registers; apply_present_cadence skips a null hook.
void (*s_gl_swap_hook)(int) = nullptr;
void (*s_vk_mode_hook)(int) = nullptr;

// 0 stands for no usable period, which also avoids a division by zero.
double guest_rate_hz() { return g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0; }

// The tolerance scales with the guest's rate: at 59.94 Hz it is about 1.2 Hz, so a 60 Hz panel
// matches and a 75 Hz one does not. A guest rate of 0 matches nothing.
bool panel_matches_guest(double panel_hz) {
    const double g = guest_rate_hz();
    return g > 0 && std::fabs(panel_hz - g) <= k_panel_match_fraction * g;
}

// SDL gives whole hertz, and 0 when the rate is unspecified, which is passed on as unknown.
double sdl_display_rate_hz(int idx) {
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(idx, &mode) != 0 || mode.refresh_rate <= 0) return 0.0;
    return double(mode.refresh_rate);
}
}  // namespace

// Vsync leads only if every test passes; any one failing leaves the pacer in charge. An uncapped
// pacer (period 0) is among them, since waiting for the panel would cap it. The form !(x > 0)
// turns away NaN as well.
int present_vsync_owns_cadence() {
    if (g_video_vsync == 0 || !(g_frame_period_ms > 0)) return 0;
    if (g_present_vsync_disabled || g_frame_interpolation || g_netplay_vsync_forced_off) return 0;
    if (psx_netplay_active()) return 0;
    if (!(g_host_refresh_hz > 0) || !(g_guest_frame_period_ms > 0)) return 0;
    return panel_matches_guest(g_host_refresh_hz) ? 1 : 0;
}

int psx_present_vsync_owns_cadence() { return present_vsync_owns_cadence(); }

int present_effective_swap_interval() { return present_vsync_owns_cadence() ? g_video_vsync : 0; }

// Registering only stores the pointer; the interval reaches it at the next apply_present_cadence
// made while that presenter is active.
void present_cadence_set_gl_swap_hook(void (*set_swap_interval)(int)) { s_gl_swap_hook = set_swap_interval; }
void present_cadence_set_vk_mode_hook(void (*set_present_mode)(int)) { s_vk_mode_hook = set_present_mode; }

// Nothing here watches the settings that present_vsync_owns_cadence reads, so whoever changes one
// must call this for the presenters to follow.
void apply_present_cadence() {
    const int interval = present_effective_swap_interval();
    if (g_gl_active && s_gl_swap_hook) s_gl_swap_hook(interval);
    if (g_vk_active && s_vk_mode_hook) s_vk_mode_hook(interval);
    // SDL's renderer takes only on or off, so any non-zero interval becomes 1.
    if (sdl_renderer) SDL_RenderSetVSync(sdl_renderer, interval != 0 ? 1 : 0);
    latency_ring_set_present_mode(interval);
}

// Throttles, asks for the rate, then stores the result and tells the presenters only if something
// changed or `force` is set. An unknown rate falls back to the guest's own period.
void host_display_cadence_update(uint64_t now_ms, int idx, double (*display_rate_hz)(int idx), int force,
                                 int unthrottled) {
    if (!unthrottled && idx == g_host_refresh_display_idx) {
        // A stamp of 0 (no probe yet) or one ahead of the clock does not throttle. After a probe
        // at 5000, a call at 5999 returns and one at 6000 goes on. `force` has no say here; it
        // acts on the no-change tests below.
        const uint64_t last = g_host_refresh_last_probe_ms;
        if (last != 0 && last <= now_ms && now_ms - last < k_probe_interval_ms) return;
    }
    // Time 0 is stored as 1, because 0 means that no probe was made.
    g_host_refresh_last_probe_ms = now_ms != 0 ? now_ms : 1;
    const double rate = idx >= 0 && display_rate_hz ? display_rate_hz(idx) : 0.0;

    if (!(rate > 0)) {
        // The rate was already unknown on this display, so the message and the presenters are not
        // troubled again.
        if (idx == g_host_refresh_display_idx && !force && std::fabs(g_host_refresh_hz) <= k_rate_change_hz) return;
        g_host_refresh_display_idx = idx;
        g_host_refresh_hz = 0.0;
        g_frame_period_ms = g_guest_frame_period_ms;
        std::printf("vandrel: host refresh unknown; keeping %.2f Hz pacing\n", guest_rate_hz());
        apply_present_cadence();
        return;
    }
    // The stored rate stays as it was on this return, so slow drift adds up and is acted on once
    // it passes the threshold.
    if (idx == g_host_refresh_display_idx && !force && std::fabs(rate - g_host_refresh_hz) <= k_rate_change_hz) return;
    g_host_refresh_display_idx = idx;
    g_host_refresh_hz = rate;
    // Reset first, so that moving from a matching panel to another one undoes the earlier panel's
    // pacing.
    g_frame_period_ms = g_guest_frame_period_ms;
    if (panel_matches_guest(rate)) {
        // A 60 Hz panel gives 16.6667 ms in place of the NTSC 16.6834 ms, so pacer and panel do
        // not drift apart.
        g_frame_period_ms = 1000.0 / rate;
        std::printf("vandrel: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", rate, 1000.0 / rate);
    } else {
        std::printf("vandrel: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", rate,
                    guest_rate_hz());
    }
    // Comes last, because the choice of interval reads the rate and period set above.
    apply_present_cadence();
}

// Without a window the index is -1, which takes the unknown-rate path.
void refresh_host_display_cadence(int force, int unthrottled) {
    const int idx = sdl_window ? SDL_GetWindowDisplayIndex(sdl_window) : -1;
    host_display_cadence_update(SDL_GetTicks64(), idx, sdl_display_rate_hz, force, unthrottled);
}
