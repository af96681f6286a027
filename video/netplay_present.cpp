// Present-gap timing for netplay sessions (dormant while netplay is a stub).
#include <cstdlib>

#include "host/input/input_host.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "platform/psx_env.h"
#include "state/state_hooks.h"
#include "video/host_clock.h"
#include "video/netplay_hooks.h"

namespace {
// Measures the milliseconds between presents during a netplay session and answers whether a local
// pad holds Start. Recording depends on an environment variable, and after the first 128 gaps only
// the time mark moves on.
constexpr uint16_t k_pad_start_bit = 0x0008;  // active low
constexpr int k_present_gaps = 128;
int s_np_timing_enabled = -1;
uint32_t s_present_gaps_ms[k_present_gaps];
int s_present_gaps_n = 0;
uint64_t s_present_last_ms = 0;
}  // namespace

void netplay_note_present() {
    if (!psx_netplay_active()) return;
    if (s_np_timing_enabled < 0) {
        const char* v = psx_env_get("PSX_NETPLAY_TIMING");
        // Unset or starting with '0' means off. The answer replaces the -1 and is kept, so later
        // changes of the variable have no effect.
        s_np_timing_enabled = v && v[0] != '0' ? 1 : 0;
    }
    if (!s_np_timing_enabled) return;
    const uint64_t now = psx_host_mono_ms();
    // The first present has no predecessor and only sets the mark.
    if (s_present_last_ms != 0 && s_present_gaps_n < k_present_gaps)
        s_present_gaps_ms[s_present_gaps_n++] = uint32_t(now - s_present_last_ms);
    s_present_last_ms = now;
}

int netplay_sdl_start_held(int slot) {
    if (slot < 0 || slot > 1) return 0;
    const PlayerInput& p = g_players[slot];
    // Slots count from 0 here but from 1 in the key bindings.
    if (p.kind == PLAYER_KEYBOARD)
        return (psx_keybinds_pad_word(input_host().keyboard_state(), slot + 1) & k_pad_start_bit) == 0 ? 1 : 0;
    if (p.kind == PLAYER_CONTROLLER && p.controller)
        return input_host().button(p.controller, SDL_CONTROLLER_BUTTON_START) ? 1 : 0;
    return 0;
}
