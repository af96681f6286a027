// Host events inside the host frame: the SDL event queue, the hotkeys, the
// save-state menu and rewind browser as modal loops that keep the guest
// paused, and controller rumble from the pads' motors.
#pragma once
#include <cstdint>

// The ordered shut-down the window's close runs before the process exits with
// status 0 (the start-up fills it; null: exit at once).
void host_events_set_shutdown(void (*shutdown)());
// Records the exit origin, runs the shut-down and exits with status 0.
[[noreturn]] void host_exit_window_closed();
// The same for a window lost from outside (platform/x11_window_watch.h), with
// a line that says why.
[[noreturn]] void host_exit_window_lost(const char* why);
// Asks for that end, which the main loop takes as any stop asked for, and
// returns: the line is written at once.
void host_ask_window_lost(const char* why);

// Between host frames, where the guest's work is sliced: the window's own
// stops (closed, or lost from outside) end the run as in a frame; every other
// event stays queued for the next frame. Nothing without a window.
void host_events_take_stops();
// Drains the event queue, runs the hotkeys and controller chords, and the
// modal loops while the menu or the rewind browser is open.
void host_events_run();
// Once per host frame after the pads were sampled.
void host_rumble_tick();

// Save-state menu state (0..11, shown as 1..12).
extern int savestate_menu_open;
extern int savestate_menu_slot;
// Acts on the selected slot: a save (1) or a load (0).
void savestate_menu_submit(int save);
// Turns the FPS readout on or off.
void host_fps_readout_toggle();
// Presents the held frame while a modal loop runs.
void rewind_pause_present();
