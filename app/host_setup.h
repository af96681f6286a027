// The host side of the start-up: the renderer and GPU configuration, the two
// player slots and their pads, and the host front end (headless in this build).
#pragma once
#include "app/launch_values.h"

// Before anything reads g_headless: a run without --headless that has no
// display to open a window on runs headless and says so.
void choose_host_front_end();
// The renderer backend, gpu_init and the picture settings, with their log lines.
void setup_renderer_and_gpu(bool netplay_requested);
// The host input slots and the emulated pads behind them.
void setup_players_and_pads(const LaunchValues& v, bool netplay_requested);
// SDL, window, audio and presenter, or the headless front end. False after the
// message when the host cannot start.
bool start_host(const char* argv0, const LaunchValues& v);
// The window for a num:den display, a configured width w0 (0 or less: automatic)
// and the usable desktop area (0 or less: unknown).
void window_size_for(int num, int den, int w0, int usable_w, int usable_h, int* out_w, int* out_h);
