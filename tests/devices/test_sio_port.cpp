/*
 * Tests the serial port itself at the level of registers and cycles: transmit buffering, the shift
 * and /ACK timers, interrupt delivery, reset and deselect. Most tests select a port, write DATA,
 * advance time with run and compare STAT, the interrupt and the cycles left to the next step. A
 * byte first shifts for SIO_BYTE_CYCLES, and the device's /ACK follows SIO_ACK_DELAY later. Pads
 * and cards differ when the previous interrupt is still set in i_stat: a pad's goes through, while
 * a card's is held back and retried.
 */
#include "core/device_ports.h"
#include "tests/devices/sio_fixture.h"

namespace {

using SioPort = SioTest;

TEST_F(SioPort, PowerOnRegistersAndExactAddresses) {
    // 5 is bits 0 and 2: transmitter ready and transmitter empty.
    EXPECT_EQ(sio_read(SIO_ADDR_STAT), 5u);
    EXPECT_EQ(sio_read(SIO_ADDR_DATA), 0xFFu);
    sio_write(SIO_ADDR_MODE, 0x000D);
    sio_write(SIO_ADDR_BAUD, 0x0088);
    EXPECT_EQ(sio_read(SIO_ADDR_MODE), 0x000Du);
    EXPECT_EQ(sio_read(SIO_ADDR_BAUD), 0x0088u);
    sio_write(0x1F801042, 0x1234);  // between registers: ignored
    EXPECT_EQ(sio_read(0x1F801042), 0u);
    EXPECT_EQ(sio_read(0x1F801050), 0u);
}

TEST_F(SioPort, ByteWithTxDisabledIsDroppedWithoutReply) {
    sio_set_pad_connected(0, 1);
    ctrl(SIO_CTRL_DTR | SIO_CTRL_ACK_IRQ_EN);
    sio_write(SIO_ADDR_DATA, 0x01);
    // Far longer than the 1,258 cycles of a shift plus /ACK, so a late reply would be seen.
    run(100000);
    EXPECT_EQ(sio_read(SIO_ADDR_DATA), 0xFFu);
    EXPECT_FALSE(sio_peek_stat() & SIO_STAT_ACK);
    EXPECT_FALSE(sio_irq());
    EXPECT_EQ(bytes_done(), 0u);
}

// Pad /ACK with interrupts on: IRQ 7 exactly 1,088 + 170 cycles after the
// write, and the /ACK bit visible for two STAT reads.
TEST_F(SioPort, PadAckRaisesIrqAfterShiftAndDelay) {
    sio_set_pad_connected(0, 1);
    select(0, CTRL_SELECT_IRQ);
    EXPECT_EQ(sio_get_timing_active(), 0u);
    sio_write(SIO_ADDR_DATA, 0x01);
    EXPECT_EQ(sio_get_timing_active(), 1u) << "the byte is shifting";
    // This is the time to the port's next step, not to the interrupt: the shift ends after 1,088
    // cycles and the /ACK delay is counted after that. With an empty mask the answer is
    // 0xFFFFFFFF, meaning nothing is due.
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), uint32_t{SIO_BYTE_CYCLES});
    EXPECT_EQ(sio_cycles_to_irq(0), 0xFFFFFFFFu);
    // Stops at cycle 1,257, one short of the interrupt.
    run(SIO_BYTE_CYCLES + SIO_ACK_DELAY - 1);
    EXPECT_FALSE(sio_irq());
    EXPECT_EQ(sio_get_timing_active(), 1u) << "the /ACK is pending";
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), 1u);
    run(1);
    EXPECT_TRUE(sio_irq());
    EXPECT_EQ(sio_get_timing_active(), 0u) << "nothing left to pace";
    // Peeking leaves the /ACK bit alone, while each real STAT read below uses up one of its two
    // visible reads.
    EXPECT_TRUE(sio_peek_stat() & SIO_STAT_IRQ);
    EXPECT_TRUE(sio_read(SIO_ADDR_STAT) & SIO_STAT_ACK);
    EXPECT_TRUE(sio_read(SIO_ADDR_STAT) & SIO_STAT_ACK);
    EXPECT_FALSE(sio_read(SIO_ADDR_STAT) & SIO_STAT_ACK);
    uint32_t again = sio_read(SIO_ADDR_STAT);
    EXPECT_EQ(sio_read(SIO_ADDR_STAT), again);
    // Writing the acknowledge bit to CTRL clears the IRQ flag in STAT.
    ctrl(CTRL_SELECT_IRQ | uint16_t{SIO_CTRL_ACK});
    EXPECT_FALSE(sio_peek_stat() & SIO_STAT_IRQ);
}

TEST_F(SioPort, SecondByteWaitsInBufferAndThirdIsDropped) {
    sio_set_pad_connected(0, 1);
    select(0);
    sio_write(SIO_ADDR_DATA, 0x01);
    run(100);
    // The first byte is still shifting at cycle 100, so this one takes the single buffer place and
    // the next finds it occupied.
    sio_write(SIO_ADDR_DATA, 0x42);
    sio_write(SIO_ADDR_DATA, 0x00);  // dropped
    run(SIO_BYTE_CYCLES - 100);
    EXPECT_EQ(bytes_done(), 1u);
    // The buffered byte started shifting at the completion: it takes a full byte time.
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), uint32_t{SIO_ACK_DELAY});
    run(SIO_ACK_DELAY);
    // Both timers started at the same completion; with the /ACK done at 170, the shift has 1,088 -
    // 170 = 918 cycles left.
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), uint32_t{SIO_BYTE_CYCLES - SIO_ACK_DELAY});
    run(SIO_BYTE_CYCLES - SIO_ACK_DELAY);
    EXPECT_EQ(bytes_done(), 2u);
    EXPECT_EQ(sio_read(SIO_ADDR_DATA), 0x41u);  // the digital pad's identifier
    // Ten more byte times show that the third byte was not queued anywhere.
    run(10 * SIO_BYTE_CYCLES);
    EXPECT_EQ(bytes_done(), 2u);
}

// A shift and an /ACK due on the same cycle: the shift completes first and the
// /ACK fires at the next step.
TEST_F(SioPort, ShiftAndAckDueTogetherCompleteTheShiftFirst) {
    select(0, CTRL_SELECT_IRQ);
    sio_write(SIO_ADDR_DATA, 0x01);  // no pad connected: this byte gets no /ACK
    std::vector<uint8_t> snap(SIO_SNAPSHOT_BYTES);
    // Editing a snapshot sets both timers to the same value directly. The timer fields are 32-bit
    // little-endian words, so 100 is one byte followed by three zeros.
    sio_snapshot_write(snap.data());
    const uint8_t pending_ack[] = {1, 0, 0, 0, 100, 0, 0, 0, 1, 0, 0, 0};  // pending, 100 cycles, irq on
    std::memcpy(&snap[501], pending_ack, sizeof pending_ack);
    snap[484] = 100;  // shift remaining
    snap[485] = snap[486] = snap[487] = 0;
    ASSERT_TRUE(sio_snapshot_read(snap.data(), SIO_SNAPSHOT_BYTES));
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), 100u);
    int32_t seq = sio_get_seq();
    sio_advance(100);
    EXPECT_EQ(sio_get_seq(), seq + 1);
    EXPECT_EQ(psx_sio_seq_now(), seq + 1) << "the scheduler reads the sequence where the port lends it";
    EXPECT_FALSE(sio_irq());
    // The /ACK was already due; it needs one further step because the previous one went to the
    // shift.
    sio_advance(1);
    EXPECT_TRUE(sio_irq());
}

TEST_F(SioPort, CardAckIsRetriedUntilTheGuestClearsIstat) {
    // A present card answers 0x81 with /ACK.
    TempSioCard card;
    select(0, CTRL_SELECT_IRQ);
    i_stat = 1u << PSX_IRQ_SIO;  // previous interrupt not yet acknowledged
    sio_write(SIO_ADDR_DATA, 0x81);
    run(SIO_BYTE_CYCLES + SIO_ACK_DELAY);
    // The /ACK line is visible, but the interrupt waits: raised while its i_stat bit is still set,
    // it would be merged with the previous one and lost to the guest.
    EXPECT_TRUE(sio_peek_stat() & SIO_STAT_ACK);
    EXPECT_FALSE(sio_peek_stat() & SIO_STAT_IRQ);
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), uint32_t{SIO_CARD_ACK_RETRY});
    run(5 * SIO_CARD_ACK_RETRY);
    EXPECT_FALSE(sio_peek_stat() & SIO_STAT_IRQ);
    // Once the guest has cleared the bit, the next retry delivers the interrupt.
    i_stat = 0;
    run(SIO_CARD_ACK_RETRY);
    EXPECT_TRUE(sio_irq());
    EXPECT_TRUE(sio_peek_stat() & SIO_STAT_IRQ);
}

TEST_F(SioPort, PadAckIsRaisedEvenWithIstatStillSet) {
    sio_set_pad_connected(0, 1);
    select(0, CTRL_SELECT_IRQ);
    i_stat = 1u << PSX_IRQ_SIO;
    sio_write(SIO_ADDR_DATA, 0x01);
    run(SIO_BYTE_CYCLES + SIO_ACK_DELAY);
    EXPECT_TRUE(sio_peek_stat() & SIO_STAT_IRQ);
    // Unlike a card's, the pad's interrupt has no retry, so nothing remains scheduled.
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST_F(SioPort, DeselectFiresAPendingCardAckOrKeepsItsRetry) {
    TempSioCard card;
    for (bool istat_busy : {false, true}) {
        SCOPED_TRACE(istat_busy);
        // Restarts the port so that the second pass does not inherit the first one's interrupt
        // flag.
        sio_init();
        i_stat = istat_busy ? 1u << PSX_IRQ_SIO : 0;
        select(0, CTRL_SELECT_IRQ);
        sio_write(SIO_ADDR_DATA, 0x81);
        run(SIO_BYTE_CYCLES);  // /ACK pending in 170
        ctrl(SIO_CTRL_TX_ENABLE | SIO_CTRL_ACK_IRQ_EN);  // DTR falls
        // With i_stat free, the pending interrupt is raised at the deselect itself and no timer
        // remains. With it busy, the interrupt outlives the selection and is retried until the bit
        // is clear.
        if (!istat_busy) {
            EXPECT_TRUE(sio_peek_stat() & SIO_STAT_IRQ);
            EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
        } else {
            EXPECT_FALSE(sio_peek_stat() & SIO_STAT_IRQ);
            EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), uint32_t{SIO_CARD_ACK_RETRY});
            i_stat = 0;
            run(SIO_CARD_ACK_RETRY);
            EXPECT_TRUE(sio_irq());
        }
        EXPECT_FALSE(sio_card_protocol_active());
    }
}

TEST_F(SioPort, ResetReturnsRegistersAndCountsAnAbortedCardRead) {
    TempSioCard card;
    select(0);
    // Stops a read after six bytes, which leaves the card in state 6, the value both the abort
    // state and the transaction record must report.
    exchange({0x81, 0x52, 0x00, 0x00, 0x00, 0x05});
    ASSERT_TRUE(sio_card_protocol_active());
    uint32_t aborts = sio_get_mc_abort_count();
    sio_write(SIO_ADDR_MODE, 0x0D);
    // Reset wins over the select bits in the same write: CTRL reads back as 0.
    ctrl(uint16_t{SIO_CTRL_RESET} | CTRL_SELECT);
    EXPECT_EQ(sio_get_mc_abort_count(), aborts + 1);
    EXPECT_EQ(sio_get_mc_abort_state(), 6u);
    EXPECT_FALSE(sio_card_protocol_active());
    EXPECT_EQ(sio_peek_stat(), 5u);
    EXPECT_EQ(sio_peek_ctrl(), 0u);
    EXPECT_EQ(sio_read(SIO_ADDR_MODE), 0u);
    const SioCardTxn* ring;
    uint32_t n = sio_get_card_txns(&ring, nullptr, nullptr);
    ASSERT_GE(n, 1u);
    EXPECT_EQ(ring[(n - 1) % SIO_TXN_RING_SIZE].close_reason, SIO_TXN_CTRL_RESET);
    EXPECT_EQ(ring[(n - 1) % SIO_TXN_RING_SIZE].close_state, 6u);
}

TEST_F(SioPort, TxDisableDiscardsTheByteInFlight) {
    sio_set_pad_connected(0, 1);
    select(0);
    sio_write(SIO_ADDR_DATA, 0x01);
    // Writes CTRL without the transmit enable bit, which empties the transmitter at once.
    ctrl(SIO_CTRL_DTR);
    EXPECT_EQ(sio_peek_stat() & 5, 5);
    run(10 * SIO_BYTE_CYCLES);
    EXPECT_EQ(bytes_done(), 0u);
}

TEST_F(SioPort, PresentHoldLastsWhileTheCardExchangeProgresses) {
    EXPECT_FALSE(sio_hold_present_for_card());
    TempSioCard card;
    select(0);
    exchange({0x81, 0x52});
    EXPECT_TRUE(sio_hold_present_for_card());
    // The limit is exact: one cycle short of it the hold still stands, and the next cycle releases
    // it.
    run(SIO_PRESENT_HOLD_LIMIT - 1);
    EXPECT_TRUE(sio_hold_present_for_card());
    run(1);
    EXPECT_FALSE(sio_hold_present_for_card());  // ten frames without a byte
    xfer(0x00);
    EXPECT_TRUE(sio_hold_present_for_card());  // progress re-arms
    deselect();
    // Deselecting ends the hold immediately, although the byte just sent had renewed it.
    EXPECT_FALSE(sio_hold_present_for_card());
}

// Run with PSX_SIO_PAD_SYNC_RX=1: pad bytes are answered at the write and the
// /ACK interrupt follows after a fixed 1,258 cycles; card bytes stay paced.
using SioImmediateEnv = SioTest;
TEST_F(SioImmediateEnv, PadAnswersAtTheWrite) {
    TempSioCard cards;
    sio_set_pad_connected(0, 1);
    select(0, CTRL_SELECT_IRQ);
    // These counters are not assumed to start at zero, so the test compares differences.
    uint32_t audit0[21];
    sio_get_card_arm_audit(audit0);
    sio_write(SIO_ADDR_DATA, 0x01);
    // No time passes between the two writes: the first byte has already been answered, so this one
    // is not buffered.
    sio_write(SIO_ADDR_DATA, 0x42);
    EXPECT_EQ(sio_read(SIO_ADDR_DATA), 0x41u);
    EXPECT_FALSE(sio_peek_stat() & SIO_STAT_ACK);
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), uint32_t{SIO_IMMEDIATE_ACK_DELAY});
    run(SIO_IMMEDIATE_ACK_DELAY);
    EXPECT_TRUE(sio_irq());
    uint32_t audit[21];
    sio_get_card_arm_audit(audit);
    // Two bytes were written but one counts here, because 0x01 went out before any device was
    // active and lands in the no-device record.
    EXPECT_EQ(audit[7] - audit0[7], 1u);   // pad record: exchanges
    EXPECT_EQ(audit[8] - audit0[8], 1u);   // armed
    EXPECT_EQ(audit[14] - audit0[14], 1u);  // no-device record: the select byte
    deselect();
    select(0);
    sio_write(SIO_ADDR_DATA, 0x81);
    EXPECT_EQ(sio_read(SIO_ADDR_DATA), 0x41u);  // not yet: the card is paced
    run(SIO_BYTE_CYCLES);
    EXPECT_EQ(sio_read(SIO_ADDR_DATA), 0xFFu);
    EXPECT_TRUE(sio_card_protocol_active());
}

}  // namespace
