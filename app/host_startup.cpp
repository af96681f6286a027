// The host front end. This build has no window output: every run is headless
// (no SDL window, audio device or renderer), with the same guest timing.
#include <cstdio>

#include "app/host_setup.h"
#include "core/interrupts.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "platform/psx_env.h"
#include "video/video_state.h"

void choose_host_front_end() {
    if (g_headless) return;
    const char* x11 = psx_env_get("DISPLAY");
    const char* wayland = psx_env_get("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        std::printf("vandrel: no display (DISPLAY and WAYLAND_DISPLAY are unset); running headless\n");
    else
        std::printf("vandrel: this build has no window output yet; running headless\n");
    g_headless = 1;
}

// The headless front end: the audio trace, the mid-frame pump and the one pump
// of the audio gate (the pump renders the sound chip and drops the frames).
static void start_headless() {
    audio_trace_init();
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    if (s_audio_gate == 2) sdl_audio_pump(true);
    else if (s_audio_gate != 1) sdl_audio_pump(false);
    std::printf("vandrel: headless frontend enabled\n");
}

bool start_host(const char*) {
    start_headless();
    return true;
}
