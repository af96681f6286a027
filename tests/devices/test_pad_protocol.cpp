/*
 * Drives the emulated controller through the serial port and checks its polls, configuration
 * commands, rumble and host-side setters. SetUp connects pad 0 and selects its port; transact then
 * sends one exchange and reads one reply per byte. Since a reply comes back with the byte being
 * sent, index 0 is the idle 0xFF and the pad's identifier sits at index 1. Mode, lock and rumble
 * map persist from one exchange to the next, so the order of calls inside a test matters.
 */
#include "tests/devices/sio_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class PadProtocol : public SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        sio_set_pad_connected(0, 1);
        // The low byte goes out first, so polls return this as 0xEF, 0xBE.
        sio_set_pad_state_slot(0, 0xBEEF);
        select(0);
    }
    // One exchange from select to the last byte, then deselect.
    static Bytes transact(const Bytes& bytes, std::vector<bool>* acks = nullptr) {
        Bytes r = exchange(bytes, acks);
        // Ending the exchange lets the next 0x01 open a new one. The port selected afterwards is
        // 0, whichever port the call started on.
        deselect();
        select(0);
        return r;
    }
};

TEST_F(PadProtocol, PollRepliesByPadMode) {
    // Digital: 41 5A lo hi, no /ACK after the fourth byte.
    std::vector<bool> acks;
    // The identifier's low digit counts the 16-bit words that follow: 0x41 announces one, the
    // buttons, for 5 bytes in all, and 0x73 announces three, for 9.
    EXPECT_EQ(transact({0x01, 0x42, 0x00, 0x00, 0x00}, &acks), (Bytes{0xFF, 0x41, 0x5A, 0xEF, 0xBE}));
    EXPECT_EQ(acks, (std::vector<bool>{true, true, true, true, false}));
    // Analog: right stick first, then the left.
    sio_set_pad_analog(0, 1, 0x10, 0x20, 0x30, 0x40);
    // The setter takes the left stick first, so its 0x10, 0x20 come back last.
    EXPECT_EQ(transact({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}),
              (Bytes{0xFF, 0x73, 0x5A, 0xEF, 0xBE, 0x30, 0x40, 0x10, 0x20}));
    // A byte after the end gets nothing.
    acks.clear();
    Bytes r = transact({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0, 0}, &acks);
    EXPECT_EQ(r.back(), 0xFF);
    // Index 8 is the ninth and final byte of the analog reply, which ends the exchange without
    // /ACK.
    EXPECT_FALSE(acks[8]);
}

TEST_F(PadProtocol, UnconnectedPortAndUnknownFirstByteGetNoAck) {
    select(1);  // only pad 0 is connected
    std::vector<bool> acks;
    EXPECT_EQ(exchange({0x01}, &acks), Bytes{0xFF});
    EXPECT_FALSE(acks[0]);
    sio_set_pad_connected(0, 0);
    select(0);
    acks.clear();
    exchange({0x01}, &acks);
    EXPECT_FALSE(acks[0]);
}

TEST_F(PadProtocol, ConfigurationModeStatusAndLockedAnalog) {
    transact({0x01, 0x43, 0x00, 0x01, 0x00});  // enter configuration mode
    // Byte 4 of the status reply is the current mode: 0 here for digital, 1 after the switch to
    // analog below.
    EXPECT_EQ(transact({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}));
    transact({0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});  // analog, locked
    EXPECT_EQ(transact({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0})[4], 0x01);
    transact({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});  // leave configuration mode
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    sio_request_pad_type(0, 0);  // host wants digital: stays pending while locked
    EXPECT_EQ(transact({0x01, 0x42, 0x00, 0x00, 0x00})[1], 0x73);
    EXPECT_EQ(sio_get_pad_analog(0), 1);
}

TEST_F(PadProtocol, HostTypeRequestTakesEffectAtTheNextIdleByte) {
    sio_request_pad_type(0, 1);
    // The request is only noted; the mode changes when the next exchange begins.
    EXPECT_EQ(sio_get_pad_analog(0), 0);
    EXPECT_EQ(transact({0x01, 0x42})[1], 0x73);
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    // A request equal to the mode leaves nothing pending.
    sio_request_pad_type(0, 1);
    sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
    // Had the second request stayed pending, this exchange would switch the pad back to analog and
    // answer 0x73.
    EXPECT_EQ(transact({0x01, 0x42})[1], 0x41);
}

TEST_F(PadProtocol, RumbleMapRoutesPollParametersToMotors) {
    transact({0x01, 0x43, 0x00, 0x01, 0x00});
    // The map ties each poll parameter to a motor: position 0 to the small one (0x00), position 1
    // to the large one (0x01), and 0xFF to none. The poll below therefore sends 0xFF to the small
    // motor and 0x80 to the large one.
    transact({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    // Reading the map back writes it again: send the same bytes.
    EXPECT_EQ(transact({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}), (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    transact({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    transact({0x01, 0x42, 0x00, 0xFF, 0x80});
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0xFF);
    EXPECT_EQ(large, 0x80);
    // Unplugging the pad must silence both motors, although the last poll left them running.
    sio_set_pad_connected(0, 0);
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(large, 0);
}

TEST_F(PadProtocol, CommandsRefusedOutsideConfigurationOrWithoutCapability) {
    struct Case {
        const char* name;
        bool config_capable;
        uint8_t cmd;
    };
    const Case cases[] = {
        {"status outside configuration", true, 0x45},
        {"unknown command", true, 0x40},
        {"enter configuration without capability", false, 0x43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, so that none depends on the one before it.
        sio_set_pad_config_capable(0, c.config_capable);
        std::vector<bool> acks;
        Bytes r = transact({0x01, c.cmd}, &acks);
        // A refusal shows at the command byte itself: 0xFF in place of the identifier, and no
        // /ACK.
        EXPECT_EQ(r[1], 0xFF);
        EXPECT_FALSE(acks[1]);
    }
}

TEST_F(PadProtocol, LegacyConfigurationNeverEntersConfigurationMode) {
    sio_set_legacy_cfg(1);
    EXPECT_EQ(transact({0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(transact({0x01, 0x42, 0x00, 0x00, 0x00})[1], 0x41);  // still not in configuration mode
    EXPECT_EQ(transact({0x01, 0x46})[1], 0xF3);                    // answered without configuration mode
    std::vector<bool> acks;
    // The earlier 0x43 was answered but opened nothing, so this command is still refused.
    EXPECT_EQ(transact({0x01, 0x44}, &acks)[1], 0xFF);
    EXPECT_FALSE(acks[1]);
}

TEST_F(PadProtocol, SettersIgnoreOtherPadsAndGettersAnswerNeutrally) {
    sio_set_pad_connected(2, 1);
    sio_set_pad_state_slot(-1, 0x0000);
    EXPECT_EQ(sio_get_pad_connected(2), 0);
    // Buttons are active low, so all ones means nothing pressed.
    EXPECT_EQ(sio_get_pad_buttons_slot(2), 0xFFFFFFFFu);
    uint8_t st[4] = {};
    sio_get_pad_sticks(5, st);
    EXPECT_EQ(st[0] & st[1] & st[2] & st[3], 0x80);
    // Passes by returning: a null buffer must be tolerated.
    sio_get_pad_sticks(0, nullptr);
}

TEST_F(PadProtocol, NetplayCanonicalPadsAreConnectedDigitalAndIdle) {
    // Leaves pad 1 analog with buttons held and pad 0 halfway through a poll, so the reset has
    // something to undo on both ports.
    sio_set_pad_analog(1, 1, 1, 2, 3, 4);
    sio_set_pad_state_slot(1, 0x1234);
    exchange({0x01, 0x42});  // mid-exchange
    sio_netplay_canonicalize_session_pads();
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(sio_get_pad_connected(p), 1);
        EXPECT_EQ(sio_get_pad_analog(p), 0);
        EXPECT_EQ(sio_get_pad_buttons_slot(p), 0xFFFFu);
    }
    deselect();
    // transact uses the port already selected, so pad 1 has to be chosen here.
    select(1);
    EXPECT_EQ(transact({0x01, 0x42, 0, 0, 0}), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

}  // namespace
