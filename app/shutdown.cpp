/*
 * Stops the subsystems in a fixed order, then releases the host side. shutdown_after_run calls
 * shutdown_runtime first, so the window and SDL are still there while the subsystems close.
 * shutdown_take_host_attention stands apart: it polls for stop requests and debug traffic.
 */
#include "app/shutdown.h"

#include <SDL.h>

#include "devices/memcard.h"
#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/freeze_heartbeat.h"
#include "host/audio/sdl_audio.h"
#include "host/input/player_input.h"
#include "overlays/autocompile.h"
#include "overlays/overlay_capture.h"
#include "state/netplay_inert.h"
#include "video/gl_renderer.h"
#include "video/host_events.h"
#include "video/video_state.h"

void shutdown_runtime() {
    // What it waits for below stands the frames still: no freeze.
    freeze_heartbeat_ordered_stop();
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    // Written after the wait, so that captures still pending are finished first.
    overlay_capture_write_json();
    sdl_audio_shutdown();  // the callback thread stops before the ring is freed
    for (PlayerInput& p : g_players) close_player(p);
    debug_server_shutdown();
}

void shutdown_after_run() {
    shutdown_runtime();
    if (g_gl_active || gl_renderer_active()) gl_renderer_shutdown();
    // SDL_DestroyRenderer also frees the renderer's textures, so the texture has to go first, and
    // the window last.
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_window = nullptr;
    if (!sdl_audio_close_left()) SDL_Quit();
}

void shutdown_take_host_attention() {
    psx_soft_exit_poll();
    host_events_take_stops();
    debug_server_poll();
}
