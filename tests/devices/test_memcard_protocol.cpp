/*
 * Sends whole command frames to the emulated memory card and checks the reply bytes, the per-byte
 * /ACKs and the card1.mcd file behind slot 0. Each test builds a frame with read_cmd or write_cmd,
 * or spells one out, and passes it to transact, which selects the port, exchanges the bytes and
 * deselects again. A reply is collected for each byte sent, so frames carry trailing zero bytes to
 * clock out the card's answer.
 */
#include <algorithm>

#include "tests/devices/sio_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class MemcardProtocol : public SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        select(0);
    }
    static Bytes transact(int port, const Bytes& bytes, std::vector<bool>* acks = nullptr) {
        select(port);
        Bytes r = exchange(bytes, acks);
        deselect();
        return r;
    }
    // The 140 bytes are 10 of header and address echo, 128 of data, a checksum and an end byte.
    // Sector 0x0123 puts 0x01 in b[4] and 0x23 in b[5].
    static Bytes read_cmd(uint16_t sector) {
        Bytes b(140, 0);
        b[0] = 0x81;
        b[1] = 0x52;
        b[4] = static_cast<uint8_t>(sector >> 8);
        b[5] = static_cast<uint8_t>(sector);
        return b;
    }
    // The checksum is the XOR of both sector bytes and the data; sector 0x0123 starts it at 0x01 ^
    // 0x23 = 0x22. A nonzero checksum_delta spoils it on purpose. Three zero bytes follow it, and
    // the result code arrives with the last.
    static Bytes write_cmd(uint16_t sector, const Bytes& data, int checksum_delta = 0) {
        uint8_t msb = static_cast<uint8_t>(sector >> 8), lsb = static_cast<uint8_t>(sector);
        uint8_t chk = msb ^ lsb;
        for (uint8_t d : data) chk ^= d;
        Bytes b(6 + data.size() + 4, 0);
        const uint8_t head[6] = {0x81, 0x57, 0, 0, msb, lsb};
        std::copy(head, head + 6, b.begin());
        std::copy(data.begin(), data.end(), b.begin() + 6);
        b[6 + data.size()] = static_cast<uint8_t>(chk + checksum_delta);
        return b;
    }
    TempSioCard m_cards;
};

TEST_F(MemcardProtocol, ReadOfFreshlyFormattedHeaderSector) {
    std::vector<bool> acks;
    Bytes r = transact(0, read_cmd(0), &acks);
    ASSERT_EQ(r.size(), 140u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 10), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00}));
    EXPECT_EQ(r[10], 0x4D);
    EXPECT_EQ(r[11], 0x43);
    EXPECT_EQ(r[12], 0x00);
    // The sector's last byte is the XOR of the bytes before it: 0x4D ^ 0x43 = 0x0E.
    EXPECT_EQ(r[137], 0x0E);
    EXPECT_EQ(r[138], 0x00);  // checksum: the frame already XORs to zero
    EXPECT_EQ(r[139], 0x47);
    EXPECT_FALSE(acks.back());
    EXPECT_TRUE(acks[138]);
    EXPECT_EQ(sio_get_mc_read_done(), 1u);
}

TEST_F(MemcardProtocol, ReadBeyondTheLastSectorGivesFFData) {
    Bytes r = transact(0, read_cmd(0x0400));
    EXPECT_EQ(Bytes(r.begin() + 10, r.begin() + 138), Bytes(128, 0xFF));
    // The checksum covers the sector number too: 128 bytes of 0xFF cancel out in pairs, which
    // leaves 0x04 ^ 0x00.
    EXPECT_EQ(r[138], 0x04);
    EXPECT_EQ(r[139], 0xFF);
}

TEST_F(MemcardProtocol, GoodWriteReachesTheFileAndClearsTheFlag) {
    Bytes data(128);
    // Since 7 is odd, the 128 products stay distinct after the cut to 8 bits, so a shifted or
    // swapped byte would show.
    for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(i * 7);
    Bytes r = transact(0, write_cmd(0x0123, data));
    EXPECT_EQ(r[1], 0x08);
    EXPECT_EQ(r[5], 0x01);  // MSB echoed while the LSB goes out
    EXPECT_EQ(r[6], 0x23);  // LSB echoed while the first data byte goes out
    EXPECT_EQ(r.back(), 0x47);
    std::string file = read_file(m_cards.dir.file("card1.mcd"));
    ASSERT_EQ(file.size(), size_t{MEMCARD_IMAGE_BYTES});
    EXPECT_EQ(Bytes(file.begin() + 0x123 * 128, file.begin() + 0x124 * 128), data);
    // FLAG 0 on this card from now on; the other card still reports 8.
    EXPECT_EQ(transact(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0x00, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(transact(1, read_cmd(0))[1], 0x08);
    Bytes back = transact(0, read_cmd(0x0123));
    EXPECT_EQ(Bytes(back.begin() + 10, back.begin() + 138), data);
}

TEST_F(MemcardProtocol, BadWritesLeaveImageAndFileAlone) {
    struct Case {
        const char* name;
        uint16_t sector;
        int checksum_delta;
        uint8_t result;
    };
    // The second frame has a correct checksum, so its 0xFF can come from the sector number alone.
    const Case cases[] = {{"wrong checksum", 5, 1, 0x4E}, {"sector out of range", 0x400, 0, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = read_file(m_cards.dir.file("card1.mcd"));
        Bytes r = transact(0, write_cmd(c.sector, Bytes(128, 0x11), c.checksum_delta));
        EXPECT_EQ(r.back(), c.result);
        EXPECT_EQ(read_file(m_cards.dir.file("card1.mcd")), before);
        // Starts at 1 so that a call which leaves it unset fails the check.
        uint32_t dirty = 1;
        memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
        EXPECT_EQ(dirty, 0u);
        EXPECT_EQ(transact(0, {0x81, 0x53})[1], 0x00);  // the flag still drops
    }
}

TEST_F(MemcardProtocol, AbsentCardAndRefusedCommand) {
    MemcardSlotSpec specs[2] = {{nullptr, 1}, {nullptr, 0}};
    memcard_init_slots(m_cards.dir.path().c_str(), specs);
    std::vector<bool> acks;
    EXPECT_EQ(transact(1, {0x81}, &acks), Bytes{0xFF});
    EXPECT_FALSE(acks[0]);
    uint32_t cmds = sio_get_mc_cmd_count();
    acks.clear();
    EXPECT_EQ(transact(0, {0x81, 0x45}, &acks), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(acks, (std::vector<bool>{true, false}));
    EXPECT_EQ(sio_get_mc_cmd_count(), cmds + 1);
    EXPECT_FALSE(sio_card_protocol_active());
}

}  // namespace
