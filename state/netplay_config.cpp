// Netplay configuration from defaults and the environment, and the few
// netplay helpers that do real work while sessions are unavailable.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "devices/sio.h"
#include "platform/psx_env.h"
#include "state/netplay.h"

namespace {

// Any non-empty value whose first character isn't '0' turns the flag on: "1" and "yes" do, "0" and
// "01" don't. An unset variable counts as off.
bool env_flag_on(const char* name) {
    const char* v = psx_env_nonempty(name);
    return v && v[0] != '0';
}

// Writes only when the text parses and fits in 32 bits, so a bad or oversized value leaves the
// caller's default in *out. The parse goes through 64 bits so that 3000000000 is rejected here
// instead of wrapping to a negative number.
void env_signed(const char* name, int32_t* out) {
    int64_t n = 0;
    if (psx_env_parse_i64(name, &n) && n >= INT32_MIN && n <= INT32_MAX) *out = static_cast<int32_t>(n);
}

// Taking the array by reference fixes its size at 64, so snprintf cuts a longer value to 63
// characters and still terminates it. An unset or empty variable keeps the earlier text.
void env_text(const char* name, char (&out)[64]) {
    if (const char* v = psx_env_nonempty(name)) std::snprintf(out, sizeof out, "%s", v);
}

// Shared answer of the two diagnostic queries below. Each output is optional; a null pointer or a
// zero size skips that one and still fills the rest.
void text_off(char* text, size_t size, uint32_t* a, uint32_t* b) {
    if (text && size) std::snprintf(text, size, "off");
    if (a) *a = 0;
    if (b) *b = 0;
}

}  // namespace

void psx_netplay_config_defaults(PsxNetplayConfig* c) {
    if (!c) return;
    // Fields not set below stay zero, among them enabled, local_slot, force_turn and the peer
    // address.
    std::memset(c, 0, sizeof *c);
    c->slots = 2;
    // -1 differs from every valid player index, since 0 is a player.
    c->input_player = -1;
    c->delay_frames = 2;
    c->prediction_frames = 4;
    c->session_id = 1;
    std::snprintf(c->bind_address, sizeof c->bind_address, "0.0.0.0:7777");
}

// Overlays the environment on a config that already holds values, so psx_netplay_config_defaults
// has to run first. The two flags can be raised here but not cleared: PSX_NETPLAY=0 leaves an
// enabled config enabled.
void psx_netplay_apply_env(PsxNetplayConfig* c) {
    if (!c) return;
    if (env_flag_on("PSX_NETPLAY")) c->enabled = 1;
    // Only the 32-bit range is checked; slot, player and frame counts are stored as given,
    // negative ones included.
    env_signed("PSX_NET_SLOT", &c->local_slot);
    env_signed("PSX_NET_SLOTS", &c->slots);
    env_signed("PSX_NET_INPUT_PLAYER", &c->input_player);
    env_signed("PSX_NET_DELAY", &c->delay_frames);
    env_signed("PSX_NET_PREDICTION", &c->prediction_frames);
    if (env_flag_on("PSX_NET_FORCE_TURN")) c->force_turn = 1;
    if (const char* t = psx_env_nonempty("PSX_NET_TRANSPORT")) {
        // Only these exact spellings match; "Ice" or any other word leaves the transport as it
        // was.
        if (!std::strcmp(t, "ice") || !std::strcmp(t, "ICE")) c->transport = PSX_NET_TRANSPORT_ICE;
        else if (!std::strcmp(t, "lan") || !std::strcmp(t, "LAN")) c->transport = PSX_NET_TRANSPORT_LAN;
    }
    if (const char* m = psx_env_nonempty("PSX_NET_MODE")) {
        if (!std::strcmp(m, "rollback") || !std::strcmp(m, "rb")) c->mode = PSX_NET_MODE_ROLLBACK;
        else if (!std::strcmp(m, "delay") || !std::strcmp(m, "delay-sync")) c->mode = PSX_NET_MODE_DELAY;
    }
    // The text is fetched first so that an unset or empty variable leaves the session id alone.
    if (const char* s = psx_env_nonempty("PSX_NET_SESSION_ID")) psx_env_u32("PSX_NET_SESSION_ID", s, &c->session_id);
    env_text("PSX_NET_BIND", c->bind_address);
    env_text("PSX_NET_PEER", c->peer_address);
}

// Brings a sample into one canonical form, so that small stick noise doesn't make equal input look
// different.
void psx_netplay_normalize_pad(PsxNetPad* s) {
    if (!s) return;
    s->valid = 1;
    uint8_t* sticks[4] = {&s->lx, &s->ly, &s->rx, &s->ry};
    for (uint8_t* v : sticks) {
        // The dead zone is 23 steps either side of 128, both ends included: 105 and 151 become
        // 128, while 104 and 152 pass unchanged. A digital pad has all four axes centred whatever
        // they held.
        if (!s->analog || (*v >= 105 && *v <= 151)) *v = 0x80;
    }
}

void psx_netplay_release_pads() { sio_netplay_canonicalize_session_pads(); }

int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* a, uint32_t* b) {
    text_off(text, size, a, b);
    return 0;
}

void psx_netplay_admit_wait_info(char* text, size_t size, uint32_t* a, uint32_t* b) { text_off(text, size, a, b); }

// Works on a copy so the live CPU keeps its pc; with pc forced to 0, two states that differ only
// there compare equal. Passing the same object twice would clear the live pc.
void psx_netplay_rb_cpu_for_present_digest(CPUState* destination, const CPUState* source) {
    if (!destination || !source) return;
    *destination = *source;
    destination->pc = 0;
}

// The caller doesn't own the result: it is either the environment's text or a string literal.
const char* psx_lobby_default_url() {
    if (const char* v = psx_env_nonempty("PSX_NET_LOBBY_URL")) return v;
    return "ws://127.0.0.1:8765";
}

int psx_lobby_settle_session_bios(char* text, size_t size) {
    // "openbios" takes 8 characters plus the terminator, so 9 bytes is the smallest buffer
    // accepted. A smaller one is refused rather than given a cut name.
    if (!text || size <= 8) return -1;
    std::snprintf(text, size, "openbios");
    return 0;
}
