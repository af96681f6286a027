#pragma once

// The VBlank callback the start-up registers: the host frame, and the end of
// the process when the window was closed.
void sdl_vblank_present();
// The host frame run once per guest VBlank.
void sdl_vblank_present_body();

// Host reset after the rollback self-check restored a snapshot: audio resync,
// display depth, VRAM restaging, present invalidation.
void psx_frontend_on_rb_snap_loaded();
