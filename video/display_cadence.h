// Display cadence: which of the wall-clock pacer and the driver's vsync sets the
// frame rate, and the probe of the panel's refresh rate that decides it.
#pragma once
#include <cstdint>

constexpr double k_ntsc_frame_period_ms = 1000.0 / 59.94;

extern double g_guest_frame_period_ms;  // the guest's own frame period
extern double g_frame_period_ms;        // the pacer's period; 0 = uncapped
extern double g_host_refresh_hz;        // 0 = unknown
extern int g_host_refresh_display_idx;  // -2 = not probed, -1 = SDL cannot tell
extern uint64_t g_host_refresh_last_probe_ms;
extern int g_present_vsync_disabled;    // set for good after repeated slow presents

int present_vsync_owns_cadence();
int psx_present_vsync_owns_cadence();
// The swap interval to request: g_video_vsync when vsync may own the cadence, else 0.
int present_effective_swap_interval();
// Pushes the effective swap interval to every presenter.
void apply_present_cadence();
// Probes the window's display (at most once a second unless it moved to another
// display, `unthrottled` or `force`) and derives the pacing period.
void refresh_host_display_cadence(int force, int unthrottled);

// The OpenGL and Vulkan presenters register how they take a swap interval.
void present_cadence_set_gl_swap_hook(void (*set_swap_interval)(int));
void present_cadence_set_vk_mode_hook(void (*set_present_mode)(int));

// The probe behind refresh_host_display_cadence, with the display index, the
// clock and the rate query given (rate <= 0: unknown).
void host_display_cadence_update(uint64_t now_ms, int display_idx, double (*display_rate_hz)(int idx), int force,
                                 int unthrottled);
