// The presenter's configuration as the start-up merges it from game.toml,
// settings.toml, the environment and the mods, and the per-run presentation
// counters the start-up clears before each run. The window and the presenters
// read these; the values here are the built-in defaults.
#pragma once
#include <cstdint>
#include <string>

extern int g_video_renderer;          // 0 software, 1 opengl, 2 vulkan
extern int g_video_win_w;             // 0: automatic
extern int g_video_win_w_explicit;    // the width was configured
extern float g_video_pgxp_tolerance;  // pixels
extern float g_video_scanline_strength;
extern int g_video_texfilter;         // 0 nearest, 1 bilinear
extern int g_video_fmv_filter;        // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
extern int g_video_geometry_correction;
extern int g_video_perspective_texturing;
extern int g_video_pgxp_cpu_mode;
extern int g_video_screen;            // 0 raw, 1 crt, 2 composite, 3 trinitron
extern int g_video_scanlines;
extern int g_low_latency_input;
extern int g_fullscreen;              // 0 windowed, 1 desktop, 2 exclusive
extern int g_audio_freq;
extern int g_audio_spu_hq;
extern int g_fmv_skip_total_table;
extern int g_fmv_skip_movie_id;
extern int g_fmv_skip_end_total;
extern int g_fmv_skip_no_xa;
extern int g_fmv_skip_no_xa_hold;
extern int g_rewind_enabled;
extern int g_rewind_depth;
extern int g_rewind_interval;
extern uint32_t g_ws_anchor_addr;     // HUD sprite anchor site, 0 = none
extern int g_ws_hud_sprt;             // squash HUD sprites
extern int g_ws_native_wide;          // native-wide output, presented 1:1
extern int g_ws_engaged;              // the widescreen adaptation is in force
extern int g_gl_fbo_present;          // present straight from the GPU framebuffer
extern int g_turbo_loads_enabled;
extern int g_turbo_audio_sink_enabled;
extern int g_turbo_audio_sink_config_enabled;
extern int g_turbo_load_wall_multiplier;
extern int g_turbo_load_release_frames;

// Presentation bookkeeping of one run.
extern std::string s_fps_base_title;
extern uint64_t s_fps_last_frame;
extern int s_turbo_present_skip;
extern int s_fmv_skip_present_skip;
extern int s_netplay_depth24_present_skip;
extern int s_fmv_skip_last_mdec;
extern int s_fmv_skip_hold;

// Clears the per-run presentation counters and the 60 FPS smoothing history.
void presenter_reset_run_counters();
