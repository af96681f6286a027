// Player slots: opening and closing controllers, configuring the pad ports,
// stick conversion and the mod controller-presentation policy.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/sio.h"
#include "host/input/controller_map.h"
#include "host/input/input_host.h"
#include "host/input/input_internal.h"
#include "host/input/input_text.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"
#include "state/input_hooks.h"

// Both slots start with no device, analog mode and an empty GUID, which accepts any controller.
// The instance id -1 goes with the null handle, the same pair close_player restores.
PlayerInput g_players[2] = {
    {PLAYER_NONE, "", 1, 3277, nullptr, -1, 0, 0, 0, 0},
    {PLAYER_NONE, "", 1, 3277, nullptr, -1, 0, 0, 0, 0},
};
int32_t controller_deadzone = 3277;
int32_t controller_anti_deadzone = 0;
int32_t g_offline_pad_count = 2;
ControllerPolicyEntry g_mod_controller_policy[2] = {{nullptr, 1, 0}, {nullptr, 1, 0}};

int player_threshold(const PlayerInput& p) { return p.deadzone >= 1 ? p.deadzone : controller_deadzone; }

// The variable is read on the first call only and the answer kept, so changing it later has no
// effect. Unset or unrecognised text counts as off; case and surrounding blanks do not matter.
bool dev_any_input_enabled() {
    static int s_cached = -1;
    if (s_cached < 0) {
        const char* v = psx_env_get("PSX_DEV_INPUT");
        std::string t = v ? input_text::lower(input_text::trim(v)) : std::string();
        s_cached = (t == "1" || t == "true" || t == "yes" || t == "on") ? 1 : 0;
    }
    return s_cached == 1;
}

// Rumble has to be stopped before the handle is closed, since the call needs it. The GUID is kept,
// so the next open looks for the same controller first. Calling this on a slot without a
// controller only clears the rumble state.
void close_player(PlayerInput& p) {
    const InputHostOps& host = input_host();
    if (p.controller) {
        if (p.rumble_small || p.rumble_large) host.rumble(p.controller, 0, 0, 0);
        host.close(p.controller);
        p.controller = nullptr;
        p.instance_id = -1;
    }
    p.rumble_small = p.rumble_large = p.rumble_sent = p.rumble_error_logged = 0;
}

// Takes the device whose GUID matches the slot's, else the first free game controller. With the
// wanted GUID at index 1, the scan notes index 0 as fallback, then replaces it with 1 and stops.
// When nothing is found or the open fails, the handle stays null and the next refresh tries again.
static void open_player_controller(PlayerInput& p, const PlayerInput& other) {
    const InputHostOps& host = input_host();
    const int n = host.num_joysticks();
    int chosen = -1;
    for (int d = 0; d < n; ++d) {
        if (!host.is_game_controller(d)) continue;
        // Instance ids are compared, not GUIDs, because two pads of the same model can share a
        // GUID and must still go to different slots.
        if (other.controller && host.device_instance_id(d) == other.instance_id) continue;
        if (p.guid[0] != '\0') {
            char guid[40];
            host.device_guid(d, guid, sizeof guid);
            if (std::strcmp(guid, p.guid) == 0) {
                chosen = d;
                break;
            }
        }
        if (chosen < 0) chosen = d;
    }
    if (chosen < 0) return;
    SDL_GameController* c = host.open(chosen);
    if (!c) return;
    p.controller = c;
    p.instance_id = host.instance_id(c);
    // After a fallback this replaces the wanted GUID, so a later reopen looks for the controller
    // actually opened.
    host.device_guid(chosen, p.guid, sizeof p.guid);
    const char* name = host.name(c);
    std::printf("vandrel runtime: opened controller for slot: %s\n", name ? value_shown(name).c_str() : "(unnamed)");
    p.rumble_sent = 0;
    p.rumble_error_logged = 0;
}

static void configure_pad_port(int port) {
    const PlayerInput& p = g_players[port];
    const ControllerPolicyEntry& policy = g_mod_controller_policy[port];
    // A keyboard has no sticks, so its slot is digital (2) whatever mode the slot stores. A
    // registered policy overrides this base.
    const int base = p.kind == PLAYER_KEYBOARD ? 2 : p.mode;
    const int effective = policy.callback ? policy.mode : base;
    // Port 0 also counts as connected with no device chosen when development input is on, so that
    // input has a pad to arrive at.
    sio_set_pad_connected(port, p.kind != PLAYER_NONE || (port == 0 && dev_any_input_enabled()));
    sio_set_pad_analog(port, effective == 1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(port, policy.callback ? policy.config_capable : base != 2);
}

void refresh_player_devices() {
    for (int s = 0; s < 2; ++s) {
        PlayerInput& p = g_players[s];
        // Slot 0 is handled first, and slot 1 then skips the device slot 0 holds.
        if (p.kind != PLAYER_CONTROLLER) close_player(p);
        else if (!p.controller) open_player_controller(p, g_players[1 - s]);
    }
    // During netplay devices are still opened and closed, but the port setup is left as it is.
    if (psx_netplay_active()) return;
    for (int s = 0; s < 2; ++s) configure_pad_port(s);
}

// Shifts the signed range to 0..65535 and keeps the high byte: -32768 gives 0, 0 gives 0x80, 32767
// gives 0xFF. Without the clamp a larger value would wrap in the cast.
static uint8_t axis_byte(double v) {
    double r = std::round(v);  // halves away from zero
    if (r < -32768.0) r = -32768.0;
    if (r > 32767.0) r = 32767.0;
    return static_cast<uint8_t>((static_cast<int>(r) + 32768) >> 8);
}

// The deadzone is radial: the stick's distance from centre is rescaled and both axes get the same
// factor, so the direction is kept. With x 9175, y 0, deadzone 3277 and no anti-deadzone, t is
// 5898 / 29490 = 0.2, the scaled x is 6553 and the byte 0x99.
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y) {
    *out_x = *out_y = 0x80;
    // Leaves the stick centred and keeps the divisor below from reaching zero.
    if (deadzone >= 32767) return;
    const double dz = deadzone < 0 ? 0.0 : deadzone;
    const double fx = static_cast<int16_t>(x), fy = static_cast<int16_t>(y);
    const double m = std::sqrt(fx * fx + fy * fy);
    // Also catches a centred stick when the deadzone is 0, so the later division by m is never by
    // zero.
    if (m <= dz) return;
    const double a = anti_deadzone < 0 ? 0.0 : anti_deadzone > 32767 ? 32767.0 : anti_deadzone;
    // A diagonal can be longer than 32767, so the length is capped before it is scaled.
    double t = (std::fmin(m, 32767.0) - dz) / (32767.0 - dz);
    t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
    const double s = (a + (32767.0 - a) * t) / m;
    *out_x = axis_byte(fx * s);
    *out_y = axis_byte(fy * s);
}

// Each direction must have exactly one source, in the order up, down, left, right. One extra or
// changed binding makes the whole stick non-default.
static bool is_default_stick(const ControllerMap& map, int up, int axis_v, int axis_h) {
    const InputSource want[4] = {{INPUT_SOURCE_AXIS_NEG, axis_v}, {INPUT_SOURCE_AXIS_POS, axis_v},
                                 {INPUT_SOURCE_AXIS_NEG, axis_h}, {INPUT_SOURCE_AXIS_POS, axis_h}};
    for (int i = 0; i < 4; ++i) {
        const std::vector<InputSource>& src = map[up + i].sources;
        if (src.size() != 1 || !(src[0] == want[i])) return false;
    }
    return true;
}

// One stick: analog from its axes when the map holds exactly the default
// directions, otherwise full deflections from whatever the directions map to.
static void stick_from_map(const PlayerInput& p, const ControllerMap& map, int up, int axis_v, int axis_h,
                           uint8_t* out_x, uint8_t* out_y) {
    const int t = player_threshold(p);
    if (is_default_stick(map, up, axis_v, axis_h)) {
        psx_stick_to_dualshock(input_host().axis(p.controller, axis_h), input_host().axis(p.controller, axis_v), t,
                               controller_anti_deadzone, out_x, out_y);
        return;
    }
    *out_x = *out_y = 0x80;
    // Entries are up, down, left, right: right beats left, down beats up.
    if (controller_sources_active(map[up + 2].sources, p.controller, t)) *out_x = 0;
    if (controller_sources_active(map[up + 3].sources, p.controller, t)) *out_x = 0xFF;
    if (controller_sources_active(map[up + 0].sources, p.controller, t)) *out_y = 0;
    if (controller_sources_active(map[up + 1].sources, p.controller, t)) *out_y = 0xFF;
}

void pad_sticks_for(const PlayerInput& p, uint8_t out[4]) {
    const ControllerMap& map = controller_map_for(p);
    stick_from_map(p, map, PAD_LS_UP, 1, 0, &out[0], &out[1]);
    stick_from_map(p, map, PAD_RS_UP, 3, 2, &out[2], &out[3]);
}

static double left_stick_magnitude(SDL_GameController* c) {
    const double x = input_host().axis(c, 0), y = input_host().axis(c, 1);
    return std::sqrt(x * x + y * y);
}

// The handle of an attached game controller for the any-controller input:
// the one already open, else opened now (null when it fails to open).
SDL_GameController* input_any_controller(int device) {
    const InputHostOps& host = input_host();
    if (!host.is_game_controller(device)) return nullptr;
    SDL_GameController* c = host.from_instance_id(host.device_instance_id(device));
    return c ? c : host.open(device);
}

// The map of a controller by its device GUID.
const ControllerMap& input_map_for_device(int device) {
    char guid[40];
    input_host().device_guid(device, guid, sizeof guid);
    auto it = controller_maps_by_guid.find(std::string(guid));
    return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

// Asks the slot's mod callback which pad mode to use, and keeps the proposed mode when there is no
// callback, the slot is out of range or the answer is not 1 or 2.
int controller_policy_resolve_mode(int slot, int player, int proposed, const PadSources& sources,
                                   const PlayerInput& input, uint16_t word, const uint8_t sticks[4]) {
    if (slot < 0 || slot > 1) return proposed;
    const ControllerPolicyFn cb = g_mod_controller_policy[slot].callback;
    if (!cb) return proposed;
    ControllerPolicyQuery q{};
    q.size = sizeof(ControllerPolicyQuery);
    q.player = static_cast<uint32_t>(player);
    q.slot = static_cast<uint32_t>(slot);
    q.mode = q.proposed_mode = proposed == 2 ? 2u : 1u;
    q.buttons = word;
    q.lx = sticks[0];
    q.ly = sticks[1];
    q.rx = sticks[2];
    q.ry = sticks[3];

    const InputHostOps& host = input_host();
    const bool own_pad = sources.own && input.kind == PLAYER_CONTROLLER && input.controller;
    if (own_pad) q.stick_moved = left_stick_magnitude(input.controller) > player_threshold(input);
    // Other controllers are scanned only if the player's own stick is at rest, and they are held
    // to the global deadzone instead of the player's.
    if (!q.stick_moved && sources.any) {
        for (int d = 0, n = host.num_joysticks(); d < n && !q.stick_moved; ++d) {
            SDL_GameController* c = input_any_controller(d);
            if (c && left_stick_magnitude(c) > controller_deadzone) q.stick_moved = 1;
        }
    }
    // Unlike the stick check, this consults one source only: an own pad with no direction held
    // does not fall through to the others or to the keyboard.
    if (own_pad) {
        uint32_t w = controller_pad_buttons(controller_map_for(input), input.controller, true, input.deadzone);
        // Pressed buttons are 0 bits, hence the inversion; 0x00F0 covers the four directions. A
        // word of 0xFFEF gives 0x0010, so the d-pad counts as pressed.
        q.dpad_pressed = (~w & 0x00F0) != 0;
    } else if (sources.any) {
        for (int d = 0, n = host.num_joysticks(); d < n && !q.dpad_pressed; ++d) {
            SDL_GameController* c = input_any_controller(d);
            if (c && (~controller_pad_buttons(input_map_for_device(d), c, true, controller_deadzone) & 0x00F0))
                q.dpad_pressed = 1;
        }
    } else if (sources.keyboard) {
        q.dpad_pressed = psx_keybinds_dpad_active(host.keyboard_state(), player);
    }

    const uint32_t r = cb(&q);
    if (r == 1 || r == 2) return static_cast<int>(r);
    std::fprintf(stderr, "vandrel: mod controller policy returned invalid mode %u (player %u)\n", r,
                 static_cast<unsigned>(player));
    return proposed;
}
