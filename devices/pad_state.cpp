// Pad state fed by the host input mapping and read back for rumble: buttons,
// sticks, mode, configuration capability and motors of the two pads.
#include <cstring>

#include "devices/sio.h"
#include "devices/sio_internal.h"

// Gives the host side access to g_pad, from which the protocol code builds its replies and into
// which it writes the motor levels. Functions taking a pad number ignore values other than 0 and 1
// or answer them with a neutral value. The pad's mode can change in two ways: sio_set_pad_analog
// switches it at once, while sio_request_pad_type leaves a request that the protocol applies
// between exchanges.
static bool valid_pad(int pad) { return pad == 0 || pad == 1; }

// Neutral input: button bits are 0 when pressed, so 0xFFFF means none, and 0x80 centres a stick
// axis. A map of 0xFF routes no poll byte to a motor. The connected bit is left to the caller.
static void pad_defaults(int p) {
    g_pad.buttons[p] = 0xFFFF;
    std::memset(g_pad.stick[p], 0x80, 4);
    g_pad.analog[p] = 0;
    g_pad.type_req[p] = PAD_TYPE_NONE;
    g_pad.supports_config[p] = 1;
    g_pad.in_config[p] = 0;
    g_pad.mode_locked[p] = 0;
    std::memset(g_pad.rumble_map[p], 0xFF, 6);
    g_pad.rumble_small[p] = g_pad.rumble_large[p] = 0;
}

void pad_reset_state() {
    std::memset(&g_pad, 0, sizeof g_pad);
    // Out of range on purpose: on_command refuses such a pad until on_idle has picked a real port.
    g_pad.served = 0xFFFFFFFFu;
    pad_defaults(0);
    pad_defaults(1);
}

void sio_set_pad_connected(int pad, int on) {
    if (!valid_pad(pad)) return;
    if (on) {
        g_pad.connected |= static_cast<uint8_t>(1u << pad);
        return;
    }
    g_pad.connected &= static_cast<uint8_t>(~(1u << pad));
    // Connecting does not clear the motors, so an old level would come back with the pad if it
    // were kept here.
    g_pad.rumble_small[pad] = g_pad.rumble_large[pad] = 0;
}

void sio_connect_pad(int pad) {
    if (valid_pad(pad)) g_pad.connected |= static_cast<uint8_t>(1u << pad);
}

void sio_set_pad_config_capable(int pad, int on) {
    if (!valid_pad(pad)) return;
    g_pad.supports_config[pad] = on ? 1 : 0;
    if (on) return;
    // A pad that is not configuration-capable refuses command 0x43, so one left in configuration
    // mode could not be taken out of it over the port.
    g_pad.in_config[pad] = 0;
    g_pad.rumble_small[pad] = g_pad.rumble_large[pad] = 0;
}

void sio_set_pad_state(uint16_t buttons) { g_pad.buttons[0] = buttons; }

void sio_set_pad_state_slot(int pad, uint16_t buttons) {
    if (valid_pad(pad)) g_pad.buttons[pad] = buttons;
}

void sio_set_pad_analog(int pad, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid_pad(pad)) return;
    g_pad.analog[pad] = analog ? 1 : 0;
    // Drops an older request, which would otherwise override this mode at the next idle byte.
    g_pad.type_req[pad] = PAD_TYPE_NONE;
    sio_set_pad_sticks(pad, lx, ly, rx, ry);
}

void sio_set_pad_sticks(int pad, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid_pad(pad)) return;
    uint8_t* s = g_pad.stick[pad];
    s[0] = lx;
    s[1] = ly;
    s[2] = rx;
    s[3] = ry;
}

void sio_request_pad_type(int pad, int analog) {
    if (!valid_pad(pad)) return;
    uint8_t want = analog ? 1 : 0;
    // Asking for the current mode cancels a waiting change: on a digital pad, a request for analog
    // followed by one for digital leaves nothing pending.
    g_pad.type_req[pad] = want == g_pad.analog[pad] ? static_cast<uint8_t>(PAD_TYPE_NONE) : want;
}

void sio_set_legacy_cfg(int on) {
    g_pad.legacy_cfg = on ? 1 : 0;
    // Legacy mode ignores the enter and leave parameter, so a pad must not be caught inside
    // configuration mode by the switch.
    g_pad.in_config[0] = g_pad.in_config[1] = 0;
}

int sio_get_legacy_cfg() { return static_cast<int>(g_pad.legacy_cfg); }

// Brings both pads to one fixed state whatever happened before: connected, digital, neutral input
// and no exchange under way. The legacy and multitap flags keep their values.
void sio_netplay_canonicalize_session_pads() {
    g_pad.state = 0;
    g_pad.served = 0;
    g_pad.cmd = 0;
    g_pad.response_idx = g_pad.response_len = 0;
    std::memset(g_pad.response, 0, sizeof g_pad.response);
    g_sio.selected_slot = 0;
    if (g_sio.active_device == SIO_DEV_PAD) g_sio.active_device = SIO_DEV_NONE;
    for (int p = 0; p < 2; ++p) {
        pad_defaults(p);
        g_pad.connected |= static_cast<uint8_t>(1u << p);
    }
}

uint16_t sio_get_pad_buttons() { return g_pad.buttons[0]; }
// The error value lies outside 16 bits, so it cannot be confused with a button word.
uint32_t sio_get_pad_buttons_slot(int pad) { return valid_pad(pad) ? g_pad.buttons[pad] : 0xFFFFFFFFu; }
int sio_get_pad_connected(int pad) { return valid_pad(pad) && (g_pad.connected & (1u << pad)) ? 1 : 0; }
int sio_get_pad_analog(int pad) { return valid_pad(pad) ? g_pad.analog[pad] : 0; }

void sio_get_pad_sticks(int pad, uint8_t* out4) {
    if (!out4) return;
    if (valid_pad(pad)) std::memcpy(out4, g_pad.stick[pad], 4);
    else std::memset(out4, 0x80, 4);
}

void sio_get_pad_rumble(int pad, uint8_t* small_motor, uint8_t* large_motor) {
    // An invalid pad number reads as not connected, which also keeps it from indexing the motor
    // arrays.
    bool on = sio_get_pad_connected(pad) != 0;
    if (small_motor) *small_motor = on ? g_pad.rumble_small[pad] : 0;
    if (large_motor) *large_motor = on ? g_pad.rumble_large[pad] : 0;
}

void sio_set_multitap(int) {}
void sio_set_multitap_port(int, int) {}
int sio_get_multitap() { return 0; }
int sio_get_multitap_port(int) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
void sio_set_multitap_analog(int on) { g_pad.multitap_analog = on ? 1 : 0; }
int sio_get_multitap_analog() { return static_cast<int>(g_pad.multitap_analog); }
