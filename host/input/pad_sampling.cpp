// Per-VBlank sampling of the local pads into the serial port, the save-state
// input guard, the external input override and the netplay capture.
#include <cstdint>
#include <cstdio>

#include "devices/sio.h"
#include "host/input/controller_map.h"
#include "host/input/input_host.h"
#include "host/input/input_internal.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "state/input_hooks.h"
#include "video/netplay_hooks.h"

// Ticks in milliseconds, set together and cleared together; 0 in the second one means the guard is
// idle.
uint64_t g_savestate_input_guard_min_until = 0;
uint64_t g_savestate_input_guard_max_until = 0;

// Armed at tick 1000, the guard holds everything back until 1090, then only while something is
// still held, and ends at 1700 at the latest.
static constexpr uint64_t k_guard_min_ms = 90;
static constexpr uint64_t k_guard_max_ms = 700;

void savestate_input_guard_arm() {
    const uint64_t now = input_host().ticks();
    g_savestate_input_guard_min_until = now + k_guard_min_ms;
    g_savestate_input_guard_max_until = now + k_guard_max_ms;
}

// Pad words are active low, so a cleared bit means pressed.
static bool start_pressed(uint32_t word) { return (word & 0x0008) == 0; }

// Goes through the attached devices, not just those assigned to a player, and may open them on the
// way.
static bool any_controller_button_held() {
    const InputHostOps& host = input_host();
    for (int d = 0, n = host.num_joysticks(); d < n; ++d) {
        SDL_GameController* c = input_any_controller(d);
        if (!c) continue;
        // SDL's button numbers from A to the touchpad. Triggers are axes in SDL, so a held trigger
        // does not count here.
        for (int b = 0; b <= 20; ++b)
            if (host.button(c, b)) return true;
    }
    return false;
}

// True while a key still held from the save-state menu must not reach the game.
static bool savestate_guard_holds(const uint8_t* kbd) {
    if (g_savestate_input_guard_max_until == 0) return false;
    const uint64_t now = input_host().ticks();
    // The signed difference keeps the comparison right if the counter wraps. At the deadline
    // itself it is 0, which already ends the guard.
    if (static_cast<int64_t>(now - g_savestate_input_guard_max_until) >= 0) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return false;
    }
    // During the first 90 ms the inputs are not looked at, so a key that is up for a moment cannot
    // end the guard early.
    if (static_cast<int64_t>(now - g_savestate_input_guard_min_until) < 0) return true;
    bool held = kbd && (kbd[SDL_SCANCODE_RETURN] || kbd[SDL_SCANCODE_KP_ENTER] || kbd[SDL_SCANCODE_SPACE] ||
                        kbd[SDL_SCANCODE_L]);
    // For a null keyboard the pad word is -1, whose low 16 bits are 0xFFFF, so it counts as
    // nothing held.
    held = held || (psx_keybinds_pad_word(kbd, 1) & 0xFFFF) != 0xFFFF || any_controller_button_held();
    // The first sample with nothing held ends the guard for good, so the next press reaches the
    // game even before the 700 ms are over.
    if (!held) g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return held;
}

// Mode proposal, stick sample and preliminary word of one player (shared by the
// sampling and the netplay capture).
struct PadProposal {
    // Only a proposal: controller_policy_resolve_mode turns it into the mode in use, where 1 means
    // analog.
    int proposed;
    uint8_t sticks[4];
    uint32_t word;
};

static PadProposal propose(int slot, const PlayerInput& p, const uint8_t* kbd) {
    // A keyboard player proposes 2; the others propose their own mode. The sticks start centred
    // and the word with nothing pressed.
    PadProposal r{p.kind == PLAYER_KEYBOARD ? 2 : p.mode, {0x80, 0x80, 0x80, 0x80}, 0xFFFF};
    const bool policy = g_mod_controller_policy[slot].callback != nullptr;
    // Controller sticks are read only where they can matter: when analog is proposed, or when a
    // policy callback is installed. A keyboard player never proposes 1, so the line below needs
    // the callback alone.
    if (p.kind == PLAYER_CONTROLLER && p.controller && (r.proposed == 1 || policy)) pad_sticks_for(p, r.sticks);
    if (p.kind == PLAYER_KEYBOARD && policy) psx_keybinds_sticks(kbd, slot + 1, r.sticks);
    // Preliminary, because the mode is not settled yet: the controller branch reads as if analog.
    // own_word reads again once the mode is known.
    if (p.kind == PLAYER_KEYBOARD) r.word = static_cast<uint32_t>(psx_keybinds_pad_word(kbd, slot + 1));
    else if (p.kind == PLAYER_CONTROLLER)
        r.word = controller_pad_buttons(controller_map_for(p), p.controller, true, p.deadzone);
    return r;
}

static uint32_t own_word(const PlayerInput& p, int player, const uint8_t* kbd, bool analog) {
    if (p.kind == PLAYER_KEYBOARD) return static_cast<uint32_t>(psx_keybinds_pad_word(kbd, player));
    if (p.kind == PLAYER_CONTROLLER) return controller_pad_buttons(controller_map_for(p), p.controller, analog, p.deadzone);
    return 0xFFFF;
}

// Each slot is sampled, gets its mode resolved, and is then sent to the serial port as word,
// sticks and type. Since words are active low, sources are merged with AND, and a button pressed
// on one of them is pressed in the result.
void sample_pad_into_sio() {
    const InputHostOps& host = input_host();
    // Clamped to 1 or 2: a count of 0 samples one pad, a count of 5 samples two.
    const int count = g_offline_pad_count < 1 ? 1 : g_offline_pad_count > 2 ? 2 : g_offline_pad_count;
    const uint32_t frame = psx_start_consumer_enabled() ? psx_start_consumer_offline_frame() : 0;
    for (int s = 0; s < count; ++s) {
        const int n = s + 1;
        const PlayerInput& p = g_players[s];
        const uint8_t* kbd = host.keyboard_state();
        // Only the first slot can take input from any controller, which also lets it run with no
        // device assigned.
        const bool any = s == 0 && dev_any_input_enabled();
        if (p.kind == PLAYER_NONE && !any) continue;

        const PadProposal prop = propose(s, p, kbd);
        const PadSources sources{static_cast<uint8_t>(p.kind != PLAYER_NONE), 1, static_cast<uint8_t>(any)};
        const int mode = controller_policy_resolve_mode(s, n, prop.proposed, sources, p,
                                                        static_cast<uint16_t>(prop.word), prop.sticks);
        const bool analog = mode == 1;

        // While the guard holds, these neutral values go out. The mode is resolved and the pad
        // type requested all the same, so only the input is held back.
        uint32_t word = 0xFFFF;
        uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
        if (!savestate_guard_holds(kbd)) {
            // The slot's key bindings count for a controller player too. Cross on one (0xBFFF) and
            // Start on the other (0xFFF7) give 0xBFF7, both pressed. A null keyboard gives all
            // ones, which changes nothing in the AND.
            word = static_cast<uint32_t>(psx_keybinds_pad_word(kbd, n)) & own_word(p, n, kbd, analog);
            if (any) {
                for (int d = 0, nd = host.num_joysticks(); d < nd; ++d) {
                    SDL_GameController* c = input_any_controller(d);
                    if (c) word &= controller_pad_buttons(input_map_for_device(d), c, analog, controller_deadzone);
                }
            }
            if (analog) {
                // Later layers win: the player's own sticks first, then held stick keys for each
                // axis, then other controllers for each whole stick.
                for (int i = 0; i < 4; ++i) sticks[i] = prop.sticks[i];
                psx_keybinds_sticks(kbd, n, sticks);
                if (any) {
                    for (int d = 0, nd = host.num_joysticks(); d < nd; ++d) {
                        SDL_GameController* c = input_any_controller(d);
                        if (!c) continue;
                        uint8_t x, y;
                        psx_stick_to_dualshock(host.axis(c, 0), host.axis(c, 1), controller_deadzone,
                                               controller_anti_deadzone, &x, &y);
                        // A centred stick is passed over so that an idle controller does not wipe
                        // out the layers before it. If several are moved, the last device wins,
                        // separately for the left and right stick.
                        if (x != 0x80 || y != 0x80) sticks[0] = x, sticks[1] = y;
                        psx_stick_to_dualshock(host.axis(c, 2), host.axis(c, 3), controller_deadzone,
                                               controller_anti_deadzone, &x, &y);
                        if (x != 0x80 || y != 0x80) sticks[2] = x, sticks[3] = y;
                    }
                }
            }
        }

        const uint16_t w16 = static_cast<uint16_t>(word);
        sio_set_pad_state_slot(s, w16);
        sio_set_pad_sticks(s, sticks[0], sticks[1], sticks[2], sticks[3]);
        sio_request_pad_type(s, analog);
        psx_selfcheck_note_pad(s, w16, sticks[0], sticks[1], sticks[2], sticks[3], analog);

        if (psx_start_consumer_enabled()) psx_start_consumer_note(s, frame, w16);
        if (s == 0 && psx_start_bisect_enabled()) {
            const int pressed = start_pressed(word);
            // Start is logged as sampled and as read back from the port, so this has to come after
            // the state has been set above.
            psx_start_bisect_log("offline", frame, netplay_sdl_start_held(0), pressed, pressed,
                                 start_pressed(sio_get_pad_buttons_slot(0)), 1, 0, 0);
        }
    }
}

// Drives the first pad from one given word. Buttons, sticks and type all derive from it, and no
// live key or controller is read.
void apply_input_override_to_sio(uint16_t word) {
    sio_set_pad_state_slot(0, word);
    const PlayerInput& p = g_players[0];
    int proposed, fallback_analog;
    // The fallback applies when no policy callback is installed or its answer is invalid. A mode
    // that is neither 1 nor 2 is proposed as 1 but falls back to digital.
    if (p.kind == PLAYER_KEYBOARD) proposed = 2, fallback_analog = 0;
    else if (p.kind == PLAYER_NONE && dev_any_input_enabled()) proposed = 1, fallback_analog = 1;
    else proposed = p.mode == 2 ? 2 : 1, fallback_analog = p.mode == 1;

    bool analog = fallback_analog;
    if (const ControllerPolicyFn cb = g_mod_controller_policy[0].callback) {
        ControllerPolicyQuery q{};
        q.size = sizeof(ControllerPolicyQuery);
        q.player = 1;
        q.slot = 0;
        q.mode = q.proposed_mode = static_cast<uint32_t>(proposed);
        // 0x00F0 covers the four d-pad bits; the word is inverted first because pressed bits are
        // 0.
        q.dpad_pressed = (~word & 0x00F0) != 0;
        q.buttons = word;
        q.lx = q.ly = q.rx = q.ry = 0x80;
        const uint32_t r = cb(&q);
        if (r == 1 || r == 2) analog = r == 1;
        else std::fprintf(stderr, "vandrel: mod controller policy returned invalid mode %u (player %u)\n", r, 1u);
    }
    uint8_t lx = 0x80, ly = 0x80;
    if (analog) {
        // The word carries no stick values, so in analog mode the d-pad bits also move the left
        // stick. 0xFFDF, Right alone, gives 0xFF and 0x80. Right wins over Left, and Down over Up.
        lx = !(word & 0x0020) ? 0xFF : !(word & 0x0080) ? 0x00 : 0x80;
        ly = !(word & 0x0040) ? 0xFF : !(word & 0x0010) ? 0x00 : 0x80;
    }
    sio_set_pad_sticks(0, lx, ly, 0x80, 0x80);
    sio_request_pad_type(0, analog);
    psx_selfcheck_note_pad(0, word, lx, ly, 0x80, 0x80, analog);
}

int capture_pad_slot_exclusive(int slot, PsxNetPad* out, int /*port*/) {
    if (!out) return 0;
    *out = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
    // The range is tested first because the slot indexes g_players. The output is neutral by now,
    // so a caller that gets 0 still finds an idle pad in it.
    if (slot < 0 || slot > 1 || g_players[slot].kind == PLAYER_NONE) return 0;
    const PlayerInput& p = g_players[slot];
    const uint8_t* kbd = input_host().keyboard_state();
    const PadProposal prop = propose(slot, p, kbd);
    const int mode = controller_policy_resolve_mode(slot, slot + 1, prop.proposed, PadSources{1, 1, 0}, p,
                                                    static_cast<uint16_t>(prop.word), prop.sticks);
    const bool analog = mode == 1;
    // Only the player's assigned device counts here: unlike sample_pad_into_sio, no key bindings
    // are merged into a controller's word, other controllers are left out, and the save-state
    // guard is not consulted.
    out->buttons = static_cast<uint16_t>(own_word(p, slot + 1, kbd, analog));
    if (analog) {
        out->lx = prop.sticks[0];
        out->ly = prop.sticks[1];
        out->rx = prop.sticks[2];
        out->ry = prop.sticks[3];
    }
    out->analog = analog;
    out->valid = 1;
    return 1;
}
