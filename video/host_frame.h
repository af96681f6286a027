#pragma once

// What one host frame did, for the netplay tail of the callback.
struct HostFrameResult {
    int netplay;      // the netplay service was active this frame
    int ended_early;  // headless, or a frame fast-forward, loads or movie skipping did not present
    int admit_arg;    // always -1
};

// The VBlank callback the start-up registers: the host frame, and the end of
// the process when the window was closed.
void sdl_vblank_present();
// The host frame run once per guest VBlank.
HostFrameResult sdl_vblank_present_body();

// Works out and applies the widescreen projection (GTE aspect and GPU mode).
void refresh_widescreen_projection();
extern int g_ws_projection_mode;  // -1: not applied yet
// Native-wide output as the debug server switches it: the projection is
// applied again at once (a no-op while widescreen is not engaged).
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide();
extern int g_ws_projection_num;
extern int g_ws_projection_den;

// Host reset after the rollback self-check restored a snapshot: audio resync,
// display depth, VRAM restaging, present invalidation.
void psx_frontend_on_rb_snap_loaded();
