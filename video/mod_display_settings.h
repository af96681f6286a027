// Video, pacing and controller settings that built-in mod plug-ins choose.
// Each setter returns 1 when the value was accepted, 0 (with a line on
// standard error) when it was rejected and nothing changed.
#pragma once
#include <cstdint>
#include <string>

#include "host/input/player_input.h"

extern int g_ws_adaptive_view;
extern int g_ws_adaptive_max_num;
extern int g_ws_adaptive_max_den;
extern int g_video_renderer_gl;  // the OpenGL renderer was asked for
extern int g_frame_interpolation_fps;
extern int g_frame_interpolation_blend;  // 0 linear crossfade, 1 motion-adaptive clarity
extern int g_auto_skip_fmv;
extern std::string g_bezel_path;
extern int g_mod_load_wall_multiplier;  // -1 = none
extern int g_mod_load_release_frames;
extern int g_mod_disc_speed_divisor;
extern int g_mod_disc_instant_rate;
extern int32_t g_mod_controller_mode_override[2];  // -1 none, 1 analog, 2 digital

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_frame_interpolation(uint32_t fps);
int psx_mod_set_frame_interpolation_blend(uint32_t blend);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
int psx_mod_set_controller_presentation_policy(uint32_t player, ControllerPolicyFn callback, uint32_t initial_mode,
                                               uint32_t capable);
// A null function is ignored.
void mod_register_frame_hook(void (*fn)());
// Runs the registered frame hooks in registration order.
void mod_frame_hooks_run();
// Forgets every mod choice before the plug-ins are activated.
void mod_display_choices_reset();
