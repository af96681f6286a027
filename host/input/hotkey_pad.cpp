// Controller hotkey codes tested on player 1's controller.
#include "host/input/host_keymap.h"
#include "host/input/input_host.h"
#include "host/input/player_input.h"

// Decides from a numeric code whether a hotkey is held on player 1's controller, reading buttons
// and axes through the host operations. Codes above 1000 carry their own set of buttons, while the
// lower ones need Back held as well.
int32_t g_hotkey_pad_save_state_menu = k_hotkey_pad_default_save_state_menu;
int32_t g_hotkey_pad_rewind = k_hotkey_pad_default_rewind;

static constexpr int k_back_button = 4;
static constexpr uint32_t k_chord_buttons = (1u << 21) - 1;  // SDL buttons 0..20

bool hotkey_pad_code_valid(int32_t code) {
    return code == 0 || (code >= 1 && code <= 21) || (code >= 100 && code <= 111) || code >= 1001;
}

bool hotkey_pad_binding_down(int32_t code) {
    SDL_GameController* c = g_players[0].controller;
    if (!c || code == 0) return false;
    const InputHostOps& host = input_host();
    if (code >= 1000) {
        // A chord naming none of the buttons 0..20 would be "held" always.
        const uint32_t chord = static_cast<uint32_t>(code - 1000) & k_chord_buttons;
        if (chord == 0) return false;
        // Buttons outside the chord are not looked at. 2040 - 1000 is 1040, bits 4 and 10, so Back
        // and the right shoulder must both be down.
        for (int b = 0; b <= 20; ++b)
            if (((chord >> b) & 1) && !host.button(c, b)) return false;
        return true;
    }
    if (!host.button(c, k_back_button)) return false;
    if (code >= 1 && code <= 21) return host.button(c, code - 1) != 0;
    if (code >= 100 && code <= 111) {
        // Two codes share an axis, the odd one for the positive side: 103 / 2 - 50 is axis 1, held
        // above 16000.
        const int v = host.axis(c, code / 2 - 50);
        return (code & 1) ? v > 16000 : v < -16000;
    }
    return false;
}
