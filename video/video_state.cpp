// Definitions of the shared presentation state and its start values.
#include "video/video_state.h"

// Gives the video modules one shared set of variables, starting with no SDL objects. The start
// values agree with each other: 4:3 at scale 1 over 480 lines gives the logical width 640.
SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
uint32_t* sdl_pixel_buf = nullptr;

int g_headless = 0;
int g_gl_active = 0;
int g_vk_active = 0;

int g_video_scale = 1;
int g_video_aa = 1;
int g_video_vsync = 1;
int g_frame_interpolation = 0;
int g_netplay_vsync_forced_off = 0;
int g_video_aspect_num = 4;
int g_video_aspect_den = 3;
int g_logical_w = 640;

int s_disabled_frame_presented = 0;
int s_force_present_after_load = 0;
int s_d24_saw_gap = 0;
int s_d24_prev_mdec = 0;
uint64_t s_fps_last_time = 0;
