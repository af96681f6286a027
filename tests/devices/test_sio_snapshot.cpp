/*
 * Checks that the port's whole state can be saved to a flat byte block and restored, including in
 * the middle of a byte or a sector. The tests take a snapshot, often wipe the port with sio_init
 * or edit fields at fixed offsets, read the block back and continue the exchange. The offsets are
 * part of the saved format, so a change of layout breaks these tests. Blocks with a wrong size or
 * impossible values must be refused without touching the port.
 */
#include "core/le_bytes.h"
#include "tests/devices/sio_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SioSnapshot = SioTest;

Bytes snapshot() {
    Bytes b(sio_snapshot_bytes());
    EXPECT_EQ(sio_snapshot_write(b.data()), b.size());
    return b;
}

TEST_F(SioSnapshot, SizesAndSectionEnds) {
    EXPECT_EQ(sio_snapshot_bytes(), 557u);
    // Without a buffer the call just reports the size.
    EXPECT_EQ(sio_snapshot_write(nullptr), 557u);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    // Each section starts where the previous one ends, and the last end equals the total size.
    EXPECT_EQ(std::vector<uint32_t>(ends, ends + 5), (std::vector<uint32_t>{10, 38, 475, 533, 557}));
}

TEST_F(SioSnapshot, RoundTripOfABusyPort) {
    TempSioCard cards;
    sio_set_pad_connected(1, 1);
    sio_set_pad_analog(1, 1, 1, 2, 3, 4);
    select(1);
    exchange({0x01, 0x43, 0x00, 0x01, 0x00});
    deselect();
    select(0, CTRL_SELECT_IRQ);
    exchange({0x81, 0x52, 0x00, 0x00, 0x00, 0x09});
    sio_write(SIO_ADDR_DATA, 0x00);
    run(500);  // mid-shift
    Bytes a = snapshot();
    EXPECT_EQ(a[6] | (a[7] << 8), CTRL_SELECT_IRQ | SIO_CTRL_ACK);
    EXPECT_EQ(le_get_u32(&a[38]), 6u);    // card state
    EXPECT_EQ(le_get_u32(&a[471]), 2u);   // the card owns the bus
    // 1,088 - 500 = 588.
    EXPECT_EQ(le_get_u32(&a[484]), 588u);  // shift cycles left
    EXPECT_EQ(a[33], 1);                  // pad 1 in configuration mode

    // Wipes the port, so that the state compared below can only come from the saved bytes.
    sio_init();
    ASSERT_TRUE(sio_snapshot_read(a.data(), a.size()));
    EXPECT_EQ(snapshot(), a);
    EXPECT_EQ(static_cast<uint32_t>(sio_get_seq()), le_get_u32(&a[537]));
    // The read resumes where it stood.
    run(588 + SIO_ACK_DELAY);
    EXPECT_EQ(sio_read(SIO_ADDR_DATA), 0x5Cu);
    Bytes rest = exchange(Bytes(4, 0));
    EXPECT_EQ(rest, (Bytes{0x5D, 0x00, 0x09, 0xA0}));  // then the directory entry of sector 9
}

TEST_F(SioSnapshot, ReadResumesMidSectorData) {
    TempSioCard cards;
    uint8_t data[128];
    for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    memcard_write_sector(0, 7, data);
    select(0);
    exchange({0x81, 0x52, 0x00, 0x00, 0x00, 0x07, 0, 0, 0, 0});
    exchange(Bytes(57, 0));  // data index 57
    Bytes a = snapshot();
    EXPECT_EQ(le_get_u32(&a[179]), 57u);
    sio_init();
    ASSERT_TRUE(sio_snapshot_read(a.data(), a.size()));
    // Data bytes 0 to 56 went out before the snapshot, so the next is data[57] = 0xA0 + 57 = 0xD9.
    EXPECT_EQ(xfer(0).rx, data[57]);
}

TEST_F(SioSnapshot, OlderLayoutGetsDefaultRumble) {
    sio_set_pad_connected(0, 1);
    Bytes a = snapshot();
    // These 16 bytes lie beyond the 541 passed to the read, so no 0x33 may turn up in the restored
    // state.
    std::fill(a.begin() + 541, a.end(), 0x33);
    ASSERT_TRUE(sio_snapshot_read(a.data(), 541));
    Bytes b = snapshot();
    EXPECT_EQ(Bytes(b.begin() + 541, b.begin() + 553), (Bytes{0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(b.begin() + 553, b.end()), Bytes(4, 0));
}

// Wrong sizes and values this port never writes are refused and change nothing.
TEST_F(SioSnapshot, DamagedSectionsAreRefused) {
    Bytes good = snapshot();
    struct Case {
        const char* name;
        uint32_t offset, value;
    };
    // The sector index may not exceed 128. The saved card block at 185 mirrors the live one at 42,
    // each with its index 137 bytes in: 42 + 137 = 179.
    const Case cases[] = {
        {"card data index past the sector", 179, 129},
        {"saved card data index past the sector", 185 + 137, 200},
        {"card port 2", 42, 2},
        {"active device 3", 471, 3},
    };
    // Makes the live port differ from the good block, so a refused read that had copied part of it
    // would show up in the final comparison.
    sio_write(SIO_ADDR_MODE, 0x0D);
    Bytes before = snapshot();
    for (uint32_t size : {556u, 558u, 0u}) {
        // One spare byte keeps the buffer non-empty for size 0, so the size alone is tested.
        Bytes b(size + 1, 0);
        EXPECT_FALSE(sio_snapshot_read(b.data(), size)) << size;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        le_put_u32(&b[c.offset], c.value);
        EXPECT_FALSE(sio_snapshot_read(b.data(), static_cast<uint32_t>(b.size())));
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SioSnapshot, RestoredPortChoosesTheServedPadAndOversizedReplyGoesIdle) {
    sio_set_pad_connected(1, 1);
    Bytes a = snapshot();
    le_put_u32(&a[13], 1);   // pad selected, waiting for the command
    le_put_u32(&a[17], 1);   // port 2
    le_put_u32(&a[471], 1);  // the pad owns the bus
    ASSERT_TRUE(sio_snapshot_read(a.data(), a.size()));
    ctrl(static_cast<uint16_t>(CTRL_SELECT | SIO_CTRL_PORT));
    // The pad answers a command with no 0x01 before it, because the restored state was already
    // past the select byte.
    EXPECT_EQ(xfer(0x42).rx, 0x41);  // pad 1 answers

    Bytes b = snapshot();
    le_put_u32(&b[13], 2);
    b[29] = 9;  // reply length above 8
    // This block is accepted, unlike the damaged ones above, but the impossible reply is dropped
    // and the pad returns to idle.
    ASSERT_TRUE(sio_snapshot_read(b.data(), b.size()));
    Bytes c = snapshot();
    EXPECT_EQ(le_get_u32(&c[13]), 0u);
    EXPECT_EQ(c[29], 0);
}

}  // namespace
