// The pad's side of the serial port: a digital or analog pad answering the
// poll command, and, when configuration-capable, the configuration commands
// with the rumble map.
#include <cstring>
#include <initializer_list>

#include "devices/sio_internal.h"

// Answers the bytes sent to a pad, one reply byte for each byte received. pad_process_byte follows
// g_pad.state: 0 waits for the address byte 0x01, 1 takes the command and builds the whole reply
// in g_pad.response, and 2 hands that reply out while applying the incoming parameters. Each step
// leaves its result in g_sio.rx_data and in the ACK bit of g_sio.stat. ACK is withheld on the last
// reply byte and on a refusal, which is how the other side learns that the exchange is over.
enum : uint8_t {
    PAD_ID_DIGITAL = 0x41,
    PAD_ID_ANALOG = 0x73,
    PAD_ID_CONFIG = 0xF3,
    PAD_CMD_POLL = 0x42,
    PAD_CMD_CONFIG = 0x43,
    PAD_CMD_SET_MODE = 0x44,
    PAD_CMD_STATUS = 0x45,
    PAD_CMD_RUMBLE_MAP = 0x4D,
};

// Drops the exchange but keeps the pad's lasting settings: analog mode, configuration mode, mode
// lock and rumble map carry over to the next one.
void pad_protocol_idle() {
    g_pad.state = 0;
    g_pad.cmd = 0;
    g_pad.response_idx = 0;
    g_pad.response_len = 0;
}

static void end_exchange_without_reply() {
    pad_protocol_idle();
    g_sio.rx_data = 0xFF;
    g_sio.stat &= static_cast<uint16_t>(~SIO_STAT_ACK);
}

static void reply(std::initializer_list<uint8_t> bytes) {
    uint8_t n = 0;
    for (uint8_t b : bytes) g_pad.response[n++] = b;
    g_pad.response_len = n;
}

static void reply_config(const uint8_t tail[6]) {
    g_pad.response[0] = PAD_ID_CONFIG;
    g_pad.response[1] = 0x5A;
    std::memcpy(g_pad.response + 2, tail, 6);
    g_pad.response_len = 8;
}

// Buttons go out low byte first: 0xFFFE is sent as 0xFE, 0xFF. Sticks are stored as LX, LY, RX, RY
// but sent with the right stick first.
static void reply_buttons(uint32_t p, uint8_t id, bool with_sticks) {
    uint16_t w = g_pad.buttons[p];
    const uint8_t* s = g_pad.stick[p];
    if (with_sticks) reply({id, 0x5A, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), s[2], s[3], s[0], s[1]});
    else reply({id, 0x5A, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
}

static const uint8_t k_zero6[6] = {0, 0, 0, 0, 0, 0};

// Fixed tails of configuration replies; they do not depend on the parameters.
struct PadFixedReply {
    uint8_t cmd;
    uint8_t tail[6];
};
static const PadFixedReply k_fixed_replies[] = {
    {0x44, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x46, {0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
    {0x47, {0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
    {0x4C, {0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
    {0x4F, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

// Replies of the configuration commands that do not depend on the pad's buttons.
static bool reply_config_table(uint32_t p, uint8_t cmd) {
    if (cmd == PAD_CMD_STATUS) {
        // The second byte follows the current mode, so this reply cannot sit in the fixed table.
        const uint8_t t[6] = {0x03, static_cast<uint8_t>(g_pad.analog[p] ? 1 : 0), 0x01, 0x02, 0x01, 0x00};
        reply_config(t);
        return true;
    }
    if (cmd == PAD_CMD_RUMBLE_MAP) {
        // Copies the map as it stands before the parameters arrive; the reply therefore returns
        // the old map while on_parameter stores the new one.
        reply_config(g_pad.legacy_cfg ? k_zero6 : g_pad.rumble_map[p]);
        return true;
    }
    for (const PadFixedReply& r : k_fixed_replies) {
        if (r.cmd != cmd) continue;
        reply_config(r.tail);
        return true;
    }
    return false;
}

// Builds the reply to a command; false when the pad does not answer it.
static bool build_reply(uint32_t p, uint8_t cmd) {
    // Configuration mode outranks analog: a pad in it identifies as 0xF3 whatever its analog
    // setting.
    uint8_t id = g_pad.in_config[p] ? PAD_ID_CONFIG : g_pad.analog[p] ? PAD_ID_ANALOG : PAD_ID_DIGITAL;
    if (cmd == PAD_CMD_POLL) {
        reply_buttons(p, id, g_pad.analog[p] || g_pad.in_config[p]);
        return true;
    }
    if (!g_pad.supports_config[p]) return false;
    if (cmd == PAD_CMD_CONFIG) {
        // Inside configuration mode the reply is zeros; outside it the pad answers as to a poll,
        // with 4 bytes when digital and 8 when analog.
        if (g_pad.legacy_cfg) reply_config(k_zero6);
        else if (g_pad.in_config[p]) reply({id, 0x5A, 0, 0, 0, 0, 0, 0});
        else reply_buttons(p, id, g_pad.analog[p] != 0);
        return true;
    }
    // In legacy mode on_parameter does not change in_config, so these commands are answered
    // without entering configuration mode first.
    if (g_pad.legacy_cfg) {
        if (cmd == 0x45 || cmd == 0x46 || cmd == 0x47 || cmd == 0x4C || cmd == PAD_CMD_RUMBLE_MAP)
            return reply_config_table(p, cmd);
        return false;
    }
    if (!g_pad.in_config[p]) return false;
    if (cmd == 0x44 || cmd == 0x45 || cmd == 0x46 || cmd == 0x47 || cmd == 0x4C || cmd == 0x4F ||
        cmd == PAD_CMD_RUMBLE_MAP)
        return reply_config_table(p, cmd);
    return false;
}

static void on_idle(uint8_t b) {
    // Requested mode changes are applied here, between exchanges, so a reply never changes length
    // halfway. A request stays pending while the pad is in configuration mode or its mode is
    // locked.
    for (int p = 0; p < 2; ++p) {
        if (g_pad.type_req[p] == PAD_TYPE_NONE || g_pad.in_config[p] || g_pad.mode_locked[p]) continue;
        g_pad.analog[p] = g_pad.type_req[p] ? 1 : 0;
        g_pad.type_req[p] = PAD_TYPE_NONE;
    }
    uint32_t port = g_sio.selected_slot;
    if (b == 0x01 && port < 2 && (g_pad.connected & (1u << port))) {
        // Latched for the rest of the exchange; on_command checks the connection again because the
        // pad may be unplugged between two bytes.
        g_pad.served = port;
        g_pad.state = 1;
        g_sio.rx_data = 0xFF;
        g_sio.stat |= SIO_STAT_ACK;
        return;
    }
    g_sio.rx_data = 0xFF;
    g_sio.stat &= static_cast<uint16_t>(~SIO_STAT_ACK);
}

static void on_command(uint8_t b) {
    g_pad.cmd = b;
    g_pad.response_idx = 1;
    uint32_t p = g_pad.served;
    if (p > 1 || !(g_pad.connected & (1u << p)) || !build_reply(p, b)) {
        end_exchange_without_reply();
        return;
    }
    g_sio.rx_data = g_pad.response[0];
    g_sio.stat |= SIO_STAT_ACK;
    g_pad.state = 2;
}

static void on_parameter(uint8_t b) {
    uint32_t i = g_pad.response_idx;
    uint32_t q = g_pad.served <= 1 ? g_pad.served : (g_sio.selected_slot & 1);
    // Index 0 went out with the command and index 1 meets a filler byte, so indexes 2 to 7 carry
    // the six parameters.
    if (i >= 2 && i <= 7) {
        if (g_pad.cmd == PAD_CMD_POLL) {
            // The map says which motor a poll parameter drives. With a map starting 0x00, 0x01,
            // the byte at index 2 sets the small motor and the one at index 3 the large; 0xFF
            // drives neither. A digital poll ends at index 3 and so reaches just the first two
            // entries.
            uint8_t route = g_pad.rumble_map[q][i - 2];
            if (route == 0x00) g_pad.rumble_small[q] = b;
            else if (route == 0x01) g_pad.rumble_large[q] = b;
        } else if (g_pad.cmd == PAD_CMD_RUMBLE_MAP) {
            g_pad.rumble_map[q][i - 2] = b;
        }
    }
    if (!g_pad.legacy_cfg) {
        // The reply was built when the command came, so entering or leaving shows from the next
        // command on.
        if (g_pad.cmd == PAD_CMD_CONFIG && i == 2) g_pad.in_config[q] = b == 1;
        if (g_pad.cmd == PAD_CMD_SET_MODE && i == 2) {
            g_pad.analog[q] = b == 1;
            // A mode set over the port cancels a host request that was still waiting.
            g_pad.type_req[q] = PAD_TYPE_NONE;
        }
        if (g_pad.cmd == PAD_CMD_SET_MODE && i == 3) {
            if (b == 3) g_pad.mode_locked[q] = 1;
            else if (b == 2) g_pad.mode_locked[q] = 0;
        }
    }
    if (i >= g_pad.response_len) {
        end_exchange_without_reply();
        return;
    }
    g_sio.rx_data = g_pad.response[i];
    g_pad.response_idx = static_cast<uint8_t>(i + 1);
    // With an 8-byte reply, indexes 1 to 6 are acknowledged; index 7 is sent without ACK and the
    // pad returns to idle.
    if (i + 1 < g_pad.response_len) {
        g_sio.stat |= SIO_STAT_ACK;
    } else {
        g_sio.stat &= static_cast<uint16_t>(~SIO_STAT_ACK);
        pad_protocol_idle();
    }
}

void pad_process_byte(uint8_t b) {
    switch (g_pad.state) {
    case 0: on_idle(b); break;
    case 1: on_command(b); break;
    default: on_parameter(b); break;
    }
    g_sio.stat |= 7;
}
