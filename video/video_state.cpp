// Definitions of the shared presentation state and its start values.
#include "video/video_state.h"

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
