// The two host input slots and the emulated pads behind them.
#include <cctype>
#include <cstdio>
#include <string>

#include "app/host_setup.h"
#include "app/launcher_report.h"
#include "devices/sio.h"
#include "host/input/player_input.h"

namespace {

enum : uint8_t { k_stick_centre = 0x80 };

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The device text: none, the keyboard, any controller or one by its GUID.
void choose_device(PlayerInput& p, const std::string& text) {
    const std::string t = trim_copy(text);
    const std::string l = lower(t);
    if (l.empty() || l == "none") {
        p.kind = PLAYER_NONE;
    } else if (l == "keyboard") {
        p.kind = PLAYER_KEYBOARD;
    } else {
        p.kind = PLAYER_CONTROLLER;
        // The general words leave the GUID empty, as the caller cleared it. Other text is copied
        // in its original case and cut to the field's size.
        if (l != "auto" && l != "gamepad" && l != "controller")
            std::snprintf(p.guid, sizeof p.guid, "%s", t.c_str());
    }
}

// A keyboard slot is always a digital pad: it overrides the configured mode with 2, which also
// turns off the configuration capability. An empty first slot still counts as connected while
// developer input is enabled; an empty second slot does not.
void connect_pad(int i, const PlayerInput& p) {
    const bool any = dev_any_input_enabled();
    bool connected = true, analog = p.mode == 1;
    int mode = p.mode;
    if (p.kind == PLAYER_KEYBOARD) {
        analog = false;
        mode = 2;
    } else if (p.kind == PLAYER_NONE) {
        connected = i == 0 && any;
    }
    sio_set_pad_connected(i, connected);
    sio_set_pad_analog(i, analog, k_stick_centre, k_stick_centre, k_stick_centre, k_stick_centre);
    sio_set_pad_config_capable(i, mode != 2);
}

}  // namespace

void setup_players_and_pads(const LaunchValues& v, bool netplay) {
    for (int i = 0; i < 2; ++i) {
        PlayerInput& p = g_players[i];
        p.guid[0] = '\0';
        p.mode = v.pad_mode[static_cast<size_t>(i)];
        p.deadzone = v.slot_deadzone[static_cast<size_t>(i)];
        choose_device(p, v.device[static_cast<size_t>(i)]);
        if (!netplay) connect_pad(i, p);
    }
    // Online, the loop fills only the host slots; the pads are set by this one call instead of
    // each side's own devices.
    if (netplay) sio_netplay_canonicalize_session_pads();
}
