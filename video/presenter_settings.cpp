/*
 * Gives the presenter's settings their storage and built-in defaults, and returns the presentation
 * state to its starting point between runs. The values are plain globals without a lock or change
 * notice, so a reader sees whatever was last stored. The reset touches only run state and leaves
 * the configuration as it was merged.
 */
#include "video/presenter_settings.h"

#include "host/audio/sdl_audio.h"
#include "video/frame_pacer.h"
#include "video/smooth_60.h"
#include "video/sw_present.h"
#include "video/video_state.h"

int g_video_renderer = 1;
int g_video_win_w = 0;
int g_video_win_w_explicit = 0;
float g_video_pgxp_tolerance = 0.5f;
float g_video_scanline_strength = 0.5f;
int g_video_texfilter = 0;
int g_video_fmv_filter = 0;
int g_video_geometry_correction = 0;
int g_video_perspective_texturing = 0;
int g_video_pgxp_cpu_mode = 0;
int g_video_screen = 0;
int g_video_scanlines = 0;
int g_low_latency_input = 1;
int g_fullscreen = 0;
int g_audio_freq = 44100;
int g_audio_spu_hq = 0;
int g_fmv_skip_total_table = 0;
int g_fmv_skip_movie_id = 0;
int g_fmv_skip_end_total = 3;
int g_fmv_skip_no_xa = 0;
int g_fmv_skip_no_xa_hold = 4;
int g_rewind_enabled = 0;
int g_rewind_depth = 50;
int g_rewind_interval = 15;
uint32_t g_ws_anchor_addr = 0;
int g_ws_hud_sprt = 0;
int g_ws_native_wide = 1;
int g_ws_engaged = 1;
int g_gl_fbo_present = 1;
int g_turbo_loads_enabled = 0;
int g_turbo_audio_sink_enabled = 0;
int g_turbo_audio_sink_config_enabled = 0;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_load_release_frames = 6;

std::string s_fps_base_title;
uint64_t s_fps_last_frame = 0;
int s_turbo_present_skip = 0;
int s_fmv_skip_present_skip = 0;
int s_netplay_depth24_present_skip = 0;
int s_fmv_skip_last_mdec = 0;
int s_fmv_skip_hold = 0;

// Also clears state defined in other modules, such as the frame pacer, the held software picture
// and the audio fade-in. A new per-run counter has to be added here, or its value carries over
// into the next run.
void presenter_reset_run_counters() {
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    s_fps_base_title.clear();
    s_sw_hold_valid = 0;
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
    s_frame_pacer = 0;
    s_turbo_present_skip = 0;
    s_fmv_skip_present_skip = 0;
    s_netplay_depth24_present_skip = 0;
    s_fmv_skip_last_mdec = 0;
    s_fmv_skip_hold = 0;
    s_d24_prev_mdec = 0;
    s_d24_saw_gap = 0;
    s_d24_cutover_blank = 0;
    sdl_audio_fadein_left = 0;
    smooth_60_reset();
}
