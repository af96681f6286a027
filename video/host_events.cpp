// Host events, hotkeys, the save-state menu loop and rumble.
#include "platform/psx_env.h"
#include "platform/value_text.h"
#include "platform/diag_text.h"
#include "video/host_events.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/sio.h"
#include "diag/crash_trace.h"
#include "diag/freeze_heartbeat.h"
#include "diag/starvation_ring.h"
#include "disc/cdrom.h"
#include "host/input/host_keymap.h"
#include "host/input/input_host.h"
#include "host/input/player_input.h"
#include "state/netplay_inert.h"
#include "state/psx_savestate_menu.h"
#include "state/savestate.h"
#include "video/display_scanlines.h"
#include "video/gl_presenter.h"
#include "video/host_osd.h"
#include "video/host_test_script.h"
#include "video/presenter_settings.h"
#include "video/sw_present.h"
#include "video/video_state.h"

// Turns SDL events and controller chords into hotkey actions, the save-state menu, rewind, full
// screen and an orderly end of the run. host_events_run drains the queue, acts on fresh presses of
// the two chords, then enters savestate_menu_loop or rewind_loop; those block the caller and poll
// events themselves until their screen closes. The menu's state is savestate_menu_open and
// savestate_menu_slot, and changes to it are passed on through psx_savestate_menu_set_state. A
// closed or lost window ends in end_run_in_order. Rumble is separate: host_rumble_tick forwards
// the pads' motor values to the controllers.
int savestate_menu_open = 0;
int savestate_menu_slot = 0;

namespace {

constexpr int k_slots = 12;
constexpr int k_stick_nav = 16000;
constexpr uint64_t k_menu_repeat_ms = 160;
constexpr int k_volume_step = 5;

void (*s_shutdown)() = nullptr;
// The key that opened the menu, ignored by menu_key until its release sets this to 0; it is 0 from
// the start when a controller opened the menu.
int32_t savestate_menu_open_key = 0;
// Set while the chord that may have opened the menu is still held, so that the same press does not
// close it again.
int savestate_menu_ignore_toggle_release = 0;
int s_menu_chord_was_down = 0;
int s_rewind_chord_was_down = 0;
// -1 until host_rumble_tick has read the environment, then 0 or 1.
int s_rumble_trace = -1;

// The ordered end of a run whose window went: the shut-down, then the exit
// with status 0 and its handlers (cards, options, the report).
[[noreturn]] void end_run_in_order(const char* exit_origin) {
    // Recorded first, so that the origin is already set when the shut-down and the exit handlers
    // run.
    psx_crash_trace_set_exit_origin(exit_origin);
    if (s_shutdown) s_shutdown();
    std::exit(0);
}

void close_menu_with_message() {
    savestate_menu_open = 0;
    // The slot number survives the closing, so the next opening starts on the same slot.
    psx_savestate_menu_set_state(0, savestate_menu_slot);
    host_osd_push("Save states closed", 800);
}

void open_menu(int32_t key) {
    savestate_menu_open_key = key;
    savestate_menu_open = 1;
    savestate_menu_ignore_toggle_release = 1;
    psx_savestate_menu_set_state(1, savestate_menu_slot);
}

void select_slot(int slot) {
    // Wraps both ways. The remainder of a negative number is negative in C++, hence the added
    // k_slots: -1 gives 11, and 12 gives 0.
    savestate_menu_slot = (slot % k_slots + k_slots) % k_slots;
    psx_savestate_menu_set_state(1, savestate_menu_slot);
}

// Both players' controllers closed (rumble stopped first), then re-opened.
void reopen_controllers() {
    for (PlayerInput& p : g_players) {
        // The motors are stopped while the handle is still open; after close_player there is
        // nothing left to send the stop to.
        if (p.controller && (p.rumble_small || p.rumble_large)) input_host().rumble(p.controller, 0, 0, 0);
        close_player(p);
        p.rumble_small = p.rumble_large = 0;
    }
    refresh_player_devices();
}

// Where the window stood before it went full screen. Without a window manager
// the display server keeps the full-screen size and the old position when SDL
// leaves full screen (the picture shifted and cut off by the screen's edge),
// and a window manager gives back the size the window was created with rather
// than a maximised one: the place is put back by hand.
struct WindowedPlace {
    int x, y, w, h;
    bool maximized, valid;
};
WindowedPlace s_windowed{};

// An X window that no window manager frames: no one carries out a full-screen
// request for it, so the display server keeps its place and size while SDL
// draws for the whole display (the picture cut off and shifted). A framing
// window manager reports the frame's extents.
bool unmanaged_x11_window() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return false;
    int top = 0, left = 0, bottom = 0, right = 0;
    // A failed query counts as having no window manager, the same as four zero borders.
    if (SDL_GetWindowBordersSize(sdl_window, &top, &left, &bottom, &right) != 0) return true;
    return top == 0 && left == 0 && bottom == 0 && right == 0;
}

// Such a window is moved and sized to its display by hand before the request.
void cover_display_by_hand() {
    if (!unmanaged_x11_window()) return;
    SDL_Rect d{0, 0, 0, 0};
    const int index = SDL_GetWindowDisplayIndex(sdl_window);
    // Without usable display bounds the window is left where it is, and the full-screen request
    // still follows.
    if (index < 0 || SDL_GetDisplayBounds(index, &d) != 0 || d.w < 1 || d.h < 1) return;
    SDL_SetWindowPosition(sdl_window, d.x, d.y);
    SDL_SetWindowSize(sdl_window, d.w, d.h);
}

void toggle_fullscreen() {
    if (!sdl_window) return;
    const Uint32 flags = SDL_GetWindowFlags(sdl_window);
    // SDL's desktop full-screen flag contains this bit, so the test recognises both kinds of full
    // screen.
    if (flags & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(sdl_window, 0);
        // A maximised window is maximised again rather than given its old size, which would leave
        // it large but no longer maximised.
        if (s_windowed.valid && s_windowed.maximized) {
            SDL_MaximizeWindow(sdl_window);
        } else if (s_windowed.valid) {
            SDL_SetWindowSize(sdl_window, s_windowed.w, s_windowed.h);
            SDL_SetWindowPosition(sdl_window, s_windowed.x, s_windowed.y);
        }
        host_osd_push("Windowed", 1500);
    } else {
        s_windowed.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        // Read before cover_display_by_hand moves the window, or the display's own rectangle would
        // be stored as the windowed place.
        SDL_GetWindowPosition(sdl_window, &s_windowed.x, &s_windowed.y);
        SDL_GetWindowSize(sdl_window, &s_windowed.w, &s_windowed.h);
        s_windowed.valid = s_windowed.w > 0 && s_windowed.h > 0;
        cover_display_by_hand();
        // Setting 2 asks for real full screen, which may change the video mode; other values cover
        // the desktop at its current mode.
        SDL_SetWindowFullscreen(sdl_window, g_fullscreen == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP);
        host_osd_push("Fullscreen", 1500);
    }
}

bool match(int action, const SDL_Keysym& k) {
    return host_keymap_match_event(action, k.sym, k.scancode, k.mod);
}

void on_key_down(const SDL_KeyboardEvent& e) {
    const SDL_Keysym& k = e.keysym;
    const bool ctrl_c = k.sym == SDLK_c && (k.mod & KMOD_CTRL);
    // A held key repeats just the volume steps and the CD request. Toggles need a fresh press, or
    // holding the key would flip them back and forth.
    if (e.repeat) {
        if (ctrl_c) debug_force_cd_reinsert();
        else if (match(HOTKEY_VOLUME_UP, k)) host_volume_adjust(k_volume_step);
        else if (match(HOTKEY_VOLUME_DOWN, k)) host_volume_adjust(-k_volume_step);
        return;
    }
    if (match(HOTKEY_REWIND, k)) {
        psx_rewind_toggle();
    } else if (match(HOTKEY_SAVE_STATE_MENU, k)) {
        // Rewind and the menu each run a blocking loop, so the menu is not opened while rewind is
        // open.
        if (psx_rewind_is_open()) return;
        if (savestate_menu_open) close_menu_with_message();
        else open_menu(k.sym);
    } else if (ctrl_c) {
        std::printf("[DEBUG] Forzando reinserci\xC3\xB3n de CD...\n");
        debug_force_cd_reinsert();
        host_osd_push("CD reinsert", 1500);
    } else if (match(HOTKEY_DISPLAY_PERF, k)) {
        host_fps_readout_toggle();
    } else if (match(HOTKEY_SCANLINES, k)) {
        const int on = !psx_video_get_scanlines(nullptr);
        psx_video_set_scanlines(on, -1.0f);  // the stored strength stays
        host_osd_push(on ? "Scanlines on" : "Scanlines off", 1200);
    } else if (match(HOTKEY_VOLUME_UP, k)) {
        host_volume_adjust(k_volume_step);
    } else if (match(HOTKEY_VOLUME_DOWN, k)) {
        host_volume_adjust(-k_volume_step);
    } else if (match(HOTKEY_FULLSCREEN, k)) {
        toggle_fullscreen();
    }
}

// Levels, not presses: the menu loop compares them with the previous pass to find new presses.
struct PadNav {
    bool left, right, load, save, cancel;
};

PadNav read_menu_pad() {
    PadNav n{};
    // Only the first player's controller steers the menu; without one every field stays false.
    SDL_GameController* c = g_players[0].controller;
    if (!c) return n;
    const InputHostOps& h = input_host();
    const int x = h.axis(c, SDL_CONTROLLER_AXIS_LEFTX);
    // Slots form a single row, so up counts as left and down as right. The stick is read on its
    // horizontal axis alone.
    n.left = h.button(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) || h.button(c, SDL_CONTROLLER_BUTTON_DPAD_UP) || x < -k_stick_nav;
    n.right = h.button(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || h.button(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN) ||
              x > k_stick_nav;
    n.load = h.button(c, SDL_CONTROLLER_BUTTON_A) != 0;
    n.save = h.button(c, SDL_CONTROLLER_BUTTON_X) != 0;
    n.cancel = h.button(c, SDL_CONTROLLER_BUTTON_B) != 0;
    return n;
}

void request_save() {
    int ok;
    if (psx_netplay_active()) {
        // In a netplay session a guest's request ends here with a message and the menu stays open.
        if (!psx_netplay_is_host()) {
            host_osd_push("Save states are host-only in netplay", 1500);
            return;
        }
        ok = psx_netplay_request_save(savestate_menu_slot);
    } else {
        ok = savestate_request_save(savestate_menu_slot);
    }
    // The menu closes only once the request is accepted. The test for an open menu matters because
    // savestate_menu_submit can be called with it closed.
    if (ok && savestate_menu_open) {
        savestate_menu_open = 0;
        psx_savestate_menu_set_state(0, savestate_menu_slot);
    }
}

// One menu key press.
void menu_key(const SDL_KeyboardEvent& e) {
    const SDL_Keycode k = e.keysym.sym;
    // Repeats are dropped, so a held arrow key moves one slot. The opening key does nothing until
    // its release has been seen.
    if (e.repeat || (savestate_menu_open_key != 0 && k == savestate_menu_open_key)) return;
    // Keys 1 to 9 pick slots 0 to 8; 0, minus and equals then reach 9, 10 and 11.
    if (k >= SDLK_1 && k <= SDLK_9) select_slot(k - SDLK_1);
    else if (k == SDLK_0) select_slot(9);
    else if (k == SDLK_MINUS) select_slot(10);
    else if (k == SDLK_EQUALS) select_slot(11);
    else if (match(HOTKEY_SAVE_STATE_MENU, e.keysym) || k == SDLK_ESCAPE || k == SDLK_BACKSPACE) close_menu_with_message();
    else if (k == SDLK_LEFT || k == SDLK_UP) select_slot(savestate_menu_slot - 1);
    else if (k == SDLK_RIGHT || k == SDLK_DOWN) select_slot(savestate_menu_slot + 1);
    else if (k == SDLK_s) savestate_menu_submit(1);
    else if (k == SDLK_l) savestate_menu_submit(0);
    else if (k == SDLK_RETURN || k == SDLK_SPACE) savestate_menu_submit((e.keysym.mod & KMOD_SHIFT) ? 1 : 0);
}

// Blocks until the menu closes. Keyboard input arrives as events through menu_key, while the
// controller is polled once the queue is empty, with its presses found by comparison with the
// previous pass.
void savestate_menu_loop() {
    static bool prev_load = false, prev_save = false, prev_cancel = false, prev_toggle = false;
    static int held_dir = 0;
    static uint64_t last_step_ms = 0;
    const uint64_t loop_start = SDL_GetTicks64();
    // The game stands still on purpose while the menu is open.
    freeze_heartbeat_hold_begin();
    while (savestate_menu_open) {
        // A stop asked for by a signal ends the run from here too: the menu
        // may stay open for as long as the player likes.
        psx_soft_exit_poll();
        host_test_script_modal_tick(loop_start);
        SDL_Event e;
        // One event per pass, then back to the loop's condition: a key that closes the menu leaves
        // later events in the queue for host_events_run.
        if (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) host_exit_window_closed();
            if (e.type == SDL_KEYDOWN) menu_key(e.key);
            else if (e.type == SDL_KEYUP && e.key.keysym.sym == savestate_menu_open_key) savestate_menu_open_key = 0;
            else if (e.type == SDL_CONTROLLERDEVICEADDED) refresh_player_devices();
            else if (e.type == SDL_CONTROLLERDEVICEREMOVED) reopen_controllers();
            continue;
        }
        const PadNav n = read_menu_pad();
        const bool chord = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu);
        bool cancel = n.cancel && !prev_cancel;
        // The chord must first be seen released; after that a new press of it cancels the menu.
        if (savestate_menu_ignore_toggle_release) {
            if (!chord) savestate_menu_ignore_toggle_release = 0;
        } else if (chord && !prev_toggle) {
            cancel = true;
        }
        prev_toggle = chord;
        if (n.load && !prev_load) savestate_menu_submit(0);
        // The load just above may have closed the menu, so its state is tested again before saving
        // and before cancelling.
        if (n.save && !prev_save && savestate_menu_open) request_save();
        if (cancel && savestate_menu_open) close_menu_with_message();
        prev_load = n.load;
        prev_save = n.save;
        prev_cancel = n.cancel;
        if (savestate_menu_open) {
            const int dir = n.left ? -1 : n.right ? 1 : 0;
            const uint64_t now = SDL_GetTicks64();
            if (dir == 0) {
                held_dir = 0;
            } else if (dir != held_dir || now - last_step_ms >= k_menu_repeat_ms) {
                select_slot(savestate_menu_slot + dir);
                held_dir = dir;
                last_step_ms = now;
            }
        }
        // The game draws nothing meanwhile, so the held picture is presented again on every pass.
        rewind_pause_present();
        // Reported on each pass so that the time spent in the menu does not count as starvation.
        starvation_watchdog_heartbeat();
        SDL_Delay(8);
    }
    freeze_heartbeat_hold_end();
    // Armed on the way out, since the key or button that closed the menu may still be down when
    // the game resumes.
    savestate_input_guard_arm();
}

void rewind_loop() {
    if (!psx_rewind_is_open()) return;
    freeze_heartbeat_hold_begin();
    while (psx_rewind_is_open()) {
        psx_soft_exit_poll();
        SDL_Event e;
        // Unlike the menu loop this drains the whole queue per pass; the loop's condition is
        // checked again after the navigation and one more present.
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) host_exit_window_closed();
            if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) refresh_player_devices();
            if (e.type == SDL_KEYDOWN && !e.key.repeat && match(HOTKEY_REWIND, e.key.keysym)) psx_rewind_toggle();
        }
        psx_rewind_nav_held();
        rewind_pause_present();
        starvation_watchdog_heartbeat();
        SDL_Delay(8);
    }
    freeze_heartbeat_hold_end();
    savestate_input_guard_arm();
}

}  // namespace

void host_events_set_shutdown(void (*shutdown)()) { s_shutdown = shutdown; }

void host_events_take_stops() {
    if (!sdl_window) return;
    // Reading the display's events also finds a connection that went (xkill).
    SDL_PumpEvents();
    // Peeks without removing anything, so other events stay queued for host_events_run.
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) host_exit_window_closed();
    // A window found lost by the pump asks for the stop, which raises the
    // attention word again: the next slice takes it.
}

void host_exit_window_closed() { end_run_in_order("sdl_window_close"); }

void host_exit_window_lost(const char* why) {
    std::fprintf(stderr, "vandrel: %s; the run ends in order\n", why);
    std::fflush(stderr);
    end_run_in_order("window_lost");
}

// Only files the request and returns. The run ends where psx_soft_exit_poll next takes it, outside
// the Xlib handler.
void host_ask_window_lost(const char* why) {
    // Called from Xlib's handlers: a fixed buffer, no stdio.
    char line[256];
    DiagText t = diag_text_start(line, sizeof line, DIAG_TEXT_CUT);
    diag_text_printf(&t, "vandrel: %s; the run ends in order", why);
    psx_soft_exit_ask("window_lost", line);
}

void rewind_pause_present() {
    psx_rewind_present_tick();
    if (g_gl_active) {
        // A still picture is shown over and over here, so frame interpolation is suspended before
        // it is presented.
        gl_presenter().set_interpolation_suspended(1);
        gl_presenter().present_hold_last();
    } else if (!g_vk_active) {
        sw_present_held();
    }
}

void savestate_menu_submit(int save) {
    if (save) {
        request_save();
        return;
    }
    const int slot = savestate_menu_slot;
    // Checked before the slot itself, so a netplay guest gets this message even for an empty slot.
    if (psx_netplay_active() && !psx_netplay_is_host()) {
        host_osd_push("Save states are host-only in netplay", 1500);
        return;
    }
    // An empty slot leaves the menu open, so the player can choose another. The message counts
    // from 1, as the keys do: slot 0 shows as 1.
    if (!savestate_slot_exists(slot)) {
        char msg[32];
        std::snprintf(msg, sizeof msg, "Slot %d is empty", slot + 1);
        host_osd_push(msg, 1200);
        return;
    }
    savestate_input_guard_arm();
    const int ok = psx_netplay_active() ? psx_netplay_request_load(slot) : savestate_request_load(slot);
    // A refused load leaves the menu open.
    if (ok && savestate_menu_open) {
        savestate_menu_open = 0;
        psx_savestate_menu_set_state(0, slot);
    }
}

void host_events_run() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                // Needs no break: the call ends in std::exit and does not return.
                host_exit_window_closed();
            case SDL_CONTROLLERDEVICEADDED:
                refresh_player_devices();
                break;
            case SDL_CONTROLLERDEVICEREMOVED: {
                // For a removal SDL reports the instance id, whereas for an added device the same
                // field is a device index. It is compared with both players, and the removal of an
                // unused controller is ignored.
                const int32_t id = e.cdevice.which;
                if ((g_players[0].controller && g_players[0].instance_id == id) ||
                    (g_players[1].controller && g_players[1].instance_id == id))
                    reopen_controllers();
                break;
            }
            case SDL_KEYDOWN:
                on_key_down(e.key);
                break;
            default:
                break;
        }
    }
    // A stop asked while the events were drained (the window lost) is taken here.
    psx_soft_exit_poll();
    const int chord = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu) ? 1 : 0;
    // Acts on the change from up to down, so a held chord counts once.
    if (chord && !s_menu_chord_was_down && !psx_rewind_is_open()) {
        // 0 means that no keyboard key has to be released first.
        if (savestate_menu_open) close_menu_with_message();
        else open_menu(0);
    }
    // Stored before the menu loop runs: when a chord opened the menu and a second press closes it,
    // the press still held on the next call does not open it again.
    s_menu_chord_was_down = chord;
    const int rchord = hotkey_pad_binding_down(g_hotkey_pad_rewind) ? 1 : 0;
    if (rchord && !s_rewind_chord_was_down && !psx_rewind_is_open()) psx_rewind_toggle();
    s_rewind_chord_was_down = rchord;
    psx_rewind_note_frame();
    psx_rewind_present_tick();
    // Entered after all events and chords were handled, so a menu or rewind opened in this call
    // starts at once.
    if (savestate_menu_open) savestate_menu_loop();
    rewind_loop();
}

void host_rumble_tick() {
    if (s_rumble_trace < 0) {
        const char* v = psx_env_get("PSX_RUMBLE_TRACE");
        // Unset, empty or starting with 0 means off.
        s_rumble_trace = v && *v && v[0] != '0' ? 1 : 0;
    }
    for (int slot = 1; slot <= 2; ++slot) {
        PlayerInput& p = g_players[slot - 1];
        uint8_t small = 0, large = 0;
        sio_get_pad_rumble(slot - 1, &small, &large);
        const bool changed = small != p.rumble_small || large != p.rumble_large;
        if (p.controller) {
            int rc = 0;
            bool sent = true;
            // The small motor is on or off, so it runs at full strength. The large one has 8 bits,
            // and 257 spreads them over 16: 255 becomes 65535 and 128 becomes 32896. While either
            // motor is on, the command is sent again on every call.
            if (small) rc = input_host().rumble(p.controller, uint16_t(large * 257), 0xFFFF, 100);
            else if (large) rc = input_host().rumble(p.controller, uint16_t(large * 257), 0, 100);
            else if (changed && p.rumble_sent) rc = input_host().rumble(p.controller, 0, 0, 0);
            else sent = false;
            // Reported once per player until the flag is cleared, since a controller that refuses
            // rumble would refuse it on every call.
            if (sent && rc != 0 && !p.rumble_error_logged) {
                std::fprintf(stderr, "vandrel runtime: controller for slot %d rejected rumble: %s\n", slot,
                             value_shown(SDL_GetError()).c_str());
                p.rumble_error_logged = 1;
            }
        }
        if (s_rumble_trace && (changed || !p.rumble_sent))
            std::printf("vandrel rumble: slot=%d small=%u large=%u\n", slot, unsigned(small), unsigned(large));
        // Stored even without a controller, so that changes are still noticed and traced.
        p.rumble_small = small;
        p.rumble_large = large;
        p.rumble_sent = 1;
    }
}
