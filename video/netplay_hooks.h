// Netplay presentation hooks that the pad sampling asks.
#pragma once

// Whether Start is held on the local device of pad slot `slot`.
int netplay_sdl_start_held(int slot);

// Called after every present; records present gaps while netplay timing is on.
void netplay_note_present();

// With netplay, the vertical split view and a viewport aspect mode: the display
// aspect of the local half; otherwise the split view is cleared.
void apply_netplay_local_viewport_aspect(int netplay_requested);
