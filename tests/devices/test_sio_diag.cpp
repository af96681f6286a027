/*
 * Checks the diagnostic recorders that watch the serial port: the byte trace, the summary of card
 * reads, the watch on stores of card data and the card transaction log. Each test produces known
 * traffic and then compares the recorder's entries and counters with it. The trace, watch and
 * transaction rings overwrite their oldest entries while a running count goes on, so the newest
 * entry is found at (count - 1) modulo the ring size. The read summary instead stops when it is
 * full.
 */
#include "tests/devices/sio_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SioDiag : public SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        // Both recorders must start empty, since tests below expect exact counts and look at entry
        // 0.
        card_read_summary_reset();
        card_data_writes_reset();
    }
    static Bytes read_sector(uint16_t sector) {
        Bytes b(140, 0);
        b[0] = 0x81;
        b[1] = 0x52;
        // Sends the low sector byte alone, so this helper reaches sectors 0 to 255.
        b[5] = static_cast<uint8_t>(sector);
        select(0);
        Bytes r = exchange(b);
        deselect();
        return r;
    }
    TempSioCard m_cards;
};

TEST_F(SioDiag, ByteTraceWrapsAroundItsRing) {
    select(0);
    // The trace count may not start at zero, so the checks below are relative to it.
    uint32_t seq0 = sio_get_trace(nullptr, nullptr);
    const uint32_t n = SIO_TRACE_RING_SIZE + 1;
    for (uint32_t i = 0; i < n; ++i) {
        // The mask keeps the values under 0x80, so the card's select byte 0x81 is never sent, and
        // no pad is connected to answer 0x01.
        sio_write(SIO_ADDR_DATA, i & 0x7F);  // no device answers: nothing but the trace
        // A full byte time per write; writing faster would fill the transmit buffer and lose
        // bytes.
        sio_advance(SIO_BYTE_CYCLES);
    }
    const SioTraceEntry* ring;
    uint32_t slot;
    uint32_t seq = sio_get_trace(&ring, &slot);
    EXPECT_EQ(seq, seq0 + n);
    EXPECT_EQ(slot, seq % SIO_TRACE_RING_SIZE);
    const SioTraceEntry& last = ring[(seq - 1) % SIO_TRACE_RING_SIZE];
    EXPECT_EQ(last.seq, seq - 1);
    EXPECT_EQ(last.sent, (n - 1) & 0x7F);
    EXPECT_EQ(last.reply, 0xFF);
}

TEST_F(SioDiag, ReadSummaryKeepsTheFirst32Reads) {
    uint8_t data[128];
    for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(i + 1);
    memcard_write_sector(0, 5, data);
    Bytes r = read_sector(5);
    const CardReadSummaryEntry* e;
    ASSERT_EQ(card_read_summary_get(&e), 1u);
    EXPECT_EQ(e[0].sector, 5);
    EXPECT_EQ(e[0].data_idx, 128);
    EXPECT_EQ(e[0].checksum, r[138]);
    EXPECT_EQ(Bytes(e[0].first16, e[0].first16 + 16), Bytes(data, data + 16));
    for (int i = 0; i < 32; ++i) read_sector(static_cast<uint16_t>(i));
    EXPECT_EQ(card_read_summary_get(&e), 32u);
    // Entry 0 is the earlier read of sector 5, so the loop's sectors 0 to 30 fill entries 1 to 31.
    EXPECT_EQ(e[31].sector, 30);  // the 33rd read (sector 31) is not kept
}

// The watch finds the guest's store of a byte just read from the card, once.
TEST_F(SioDiag, DataWriteWatchRecordsTheFirstMatchingStore) {
    uint8_t data[128];
    std::memset(data, 0x3C, sizeof data);
    memcard_write_sector(0, 2, data);
    // Six command bytes, four header replies and one more, which brings back the first data byte,
    // 0x3C.
    Bytes b = {0x81, 0x52, 0, 0, 0, 2, 0, 0, 0, 0, 0};
    select(0);
    exchange(b);  // the last DATA read was in the data phase
    // 0x1200 does not contain the byte 0x3C, so the watch stays armed for the next store.
    EXPECT_EQ(card_data_writes_check(0x1234, 0x1200, 2), 0);
    EXPECT_EQ(card_data_writes_check(0x80012345u, 0x123C, 2), 1);
    EXPECT_EQ(card_data_writes_check(0x1234, 0x3C, 1), 0);  // disarmed
    const CardDataWriteEntry* ring;
    uint64_t seq;
    uint32_t head;
    ASSERT_EQ(card_data_writes_get(&ring, &seq, &head), 1u);
    // The segment bits of 0x80012345 are stripped, leaving the offset into RAM.
    EXPECT_EQ(ring[0].ram_offset, 0x12345u);
    EXPECT_EQ(ring[0].value, 0x123Cu);
    EXPECT_EQ(ring[0].size, 2);
    EXPECT_EQ(ring[0].card_state, 10);
    // The count held stops at the ring's size.
    for (uint32_t i = 0; i < CARD_DATA_WRITES_SIZE + 5; ++i) {
        // A match disarms the watch, so it is armed again before each store.
        card_data_writes_arm(0x11, 10, 1, 0);
        card_data_writes_check(0, 0x11, 1);
    }
    EXPECT_EQ(card_data_writes_get(&ring, &seq, &head), uint32_t{CARD_DATA_WRITES_SIZE});
    // The sequence also counts overwritten entries: one match above plus size + 5 here gives size
    // + 6.
    EXPECT_EQ(seq, uint64_t{CARD_DATA_WRITES_SIZE} + 6);
}

TEST_F(SioDiag, TransactionRecordsCloseWithTheirReason) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint8_t reason;
        uint8_t cmd;
    };
    const Case cases[] = {
        {"identify completes", {0x81, 0x53, 0, 0, 0, 0, 0, 0}, SIO_TXN_COMPLETE, 0x53},
        {"refused command", {0x81, 0x45}, SIO_TXN_REFUSED, 0},
        {"deselected mid-read", {0x81, 0x52, 0, 0, 0}, SIO_TXN_CUT, 0x52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(0);
        exchange(c.bytes);
        deselect();
        const SioCardTxn* ring;
        // Starts at 1 so that the zero checked below must come from the call.
        uint32_t open = 1;
        uint32_t n = sio_get_card_txns(&ring, nullptr, &open);
        EXPECT_EQ(open, 0u);
        const SioCardTxn& t = ring[(n - 1) % SIO_TXN_RING_SIZE];
        // The completed and refused records keep their own reason although a deselect follows; the
        // unfinished read gets its reason from that deselect.
        EXPECT_EQ(t.close_reason, c.reason);
        EXPECT_EQ(t.cmd, c.cmd);
        EXPECT_EQ(t.byte_count, c.bytes.size());
        // The raw byte is kept even when the command was refused and cmd stays 0.
        EXPECT_EQ(t.sent[1], c.bytes[1]);
    }
}

}  // namespace
