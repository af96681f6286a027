// Load acceleration, fast-forward and the automatic skipping of movies: once
// per host frame each decides whether the frame is paced at a fraction of the
// period and whether it is presented at all, and the audio gate goes with them.
#pragma once
#include <cstdint>

extern uint64_t g_turbo_loads_frames;  // frames run accelerated
extern int g_turbo_audio_sink_active;

// What the steps of one host frame pass to each other.
struct HostTurboFrame {
    int turbo;     // boot skip or load acceleration this frame
    int skipping;  // a movie is being skipped
    int paced;     // a step already waited on the pacer
    int ended_early;
};

// Load acceleration for a frame in which the game is `loading` (or not).
int host_turbo_load_step(int loading, int resim);
uint32_t host_turbo_load_run();
// Movie auto-skip decision; presses Start or ends the movie when it skips.
int host_turbo_movie_step(int resim);
// The audio gate and pump.
void host_turbo_audio_step(const HostTurboFrame& f);
// Fast-forward while the Turbo hotkey is held; `focused`: the window has input
// focus or there is none.
void host_turbo_fast_forward(HostTurboFrame* f, int focused);
// Load-acceleration pacing and present thinning.
void host_turbo_load_pacing(HostTurboFrame* f);
// Movie-skip present thinning.
void host_turbo_movie_thinning(HostTurboFrame* f);

// The fast-forward multiplier: -1 uncapped, else 2..16 (PSX_FAST_FORWARD_SPEED, read once).
int manual_fast_forward_multiplier();
// Parses a PSX_FAST_FORWARD_SPEED value (null = unset).
int fast_forward_multiplier_parse(const char* value);
// Frames between presents while fast-forwarding at `multiplier`.
int fast_forward_present_divisor(int multiplier);
