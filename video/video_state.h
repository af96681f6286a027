// Host presentation state shared by the video modules (main thread only).
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

extern SDL_Window* sdl_window;      // null when headless
extern SDL_Renderer* sdl_renderer;  // software presenter, null until created
extern SDL_Texture* sdl_texture;
extern uint32_t* sdl_pixel_buf;     // staging image of the software presenter

extern int g_headless;    // no window
extern int g_gl_active;   // the OpenGL presenter is in use
extern int g_vk_active;   // never set: the Vulkan backend is a stub

extern int g_video_scale;  // internal resolution multiplier 1..4
extern int g_video_aa;     // linear filtering of the presented image
extern int g_video_vsync;  // 1 on, -1 adaptive, 0 off
extern int g_frame_interpolation;
extern int g_netplay_vsync_forced_off;
extern int g_video_aspect_num;
extern int g_video_aspect_den;
extern int g_logical_w;

// Host-frame present bookkeeping that the state-load notifications reset.
extern int s_disabled_frame_presented;  // a black frame was shown for this display-off period
extern int s_force_present_after_load;
extern int s_d24_saw_gap;
extern int s_d24_prev_mdec;
extern uint64_t s_fps_last_time;  // FPS telemetry sample, 0 = none
