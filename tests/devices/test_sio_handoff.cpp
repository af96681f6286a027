#include "core/le_bytes.h"
#include "tests/devices/sio_fixture.h"

namespace {

enum : uint32_t { WORD_A = 0x800A6C10u, WORD_B = 0x800B4E30u, WORD_C = 0x800B4E38u, COOLDOWN = 17640 };
constexpr uint32_t SIO_BIT = 1u << PSX_IRQ_SIO;

void set_word(uint32_t addr, uint32_t v) { le_put_u32(memory_get_ram_ptr() + (addr & 0x1FFFFFu), v); }

std::vector<uint8_t> handoff_kinds() {
    uint32_t slot = 0, count = 0;
    const SioCardHandoff* ring = sio_get_card_handoff(&slot, &count);
    std::vector<uint8_t> kinds;
    for (uint32_t i = count > SIO_CARD_HANDOFF_SIZE ? count - SIO_CARD_HANDOFF_SIZE : 0; i < count; ++i)
        kinds.push_back(ring[i % SIO_CARD_HANDOFF_SIZE].kind);
    return kinds;
}

size_t count_kind(uint8_t kind) {
    size_t n = 0;
    for (uint8_t k : handoff_kinds()) n += k == kind;
    return n;
}

class CardHandoff : public SioTest {
protected:
    // The guest's read cut right after the command byte: 0x81 0x52 0x00, then deselect.
    static void torn_read() {
        select(0);
        exchange({0x81, 0x52, 0x00});
        i_stat = 0;
        i_mask = 0;
        deselect();
    }
    // Pumps every 1,000 cycles for the given time; returns the cycles of the IRQ 7
    // pulses seen (an interrupt already pending is cleared first).
    static std::vector<uint64_t> pump_for(uint64_t cycles) {
        std::vector<uint64_t> at;
        i_stat = 0;
        for (uint64_t t = 0; t < cycles; t += 1000) {
            run(1000);
            sio_olm_card_unstick_pump();
            if (i_stat & SIO_BIT) {
                at.push_back(psx_get_cycle_count());
                i_stat = 0;
            }
        }
        return at;
    }
    TempSioCard m_cards;
};

TEST_F(CardHandoff, TornReadPulsesAtOnceAndForcesTheMaskBit) {
    torn_read();
    EXPECT_TRUE(i_stat & SIO_BIT);
    EXPECT_TRUE(i_mask & SIO_BIT);
    EXPECT_EQ(sio_card_handoff_armed(), 1);
    std::vector<uint8_t> kinds = handoff_kinds();
    // The data writes after the arming select, then the torn read and its pulse.
    EXPECT_EQ(kinds, (std::vector<uint8_t>{4, 4, 1, 9}));
    EXPECT_TRUE(sio_should_defer_thread_switch());
}

TEST_F(CardHandoff, PulsesAreSpacedAndStopAfter128) {
    set_word(WORD_B, 5);
    torn_read();
    std::vector<uint64_t> at = pump_for(uint64_t{130} * COOLDOWN);
    EXPECT_EQ(count_kind(6), 128u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], uint64_t{COOLDOWN});
}

TEST_F(CardHandoff, EpisodeEndsWhenWorkIsDoneOrTheGuestStopsWaiting) {
    torn_read();  // word B = 0: nothing pending
    EXPECT_TRUE(pump_for(5 * COOLDOWN).empty());
    set_word(WORD_B, 5);
    EXPECT_TRUE(pump_for(5 * COOLDOWN).empty());  // the episode already ended

    set_word(WORD_B, 5);
    torn_read();
    EXPECT_FALSE(pump_for(3 * COOLDOWN).empty());
    set_word(WORD_C, 1);
    EXPECT_TRUE(pump_for(3 * COOLDOWN).empty());
    set_word(WORD_C, 0);
    EXPECT_TRUE(pump_for(3 * COOLDOWN).empty());
}

TEST_F(CardHandoff, MaskBitHeldFor32ConsecutiveClears) {
    EXPECT_EQ(sio_card_should_hold_imask_bit7(), 0);  // nothing armed yet
    torn_read();
    int held = 0;
    for (int i = 0; i < 33; ++i) held += sio_card_should_hold_imask_bit7();
    EXPECT_EQ(held, 32);
    EXPECT_EQ(sio_card_should_hold_imask_bit7(), 0);
    set_word(WORD_A, 0x80000000u);  // not waiting: the count starts over
    EXPECT_EQ(sio_card_should_hold_imask_bit7(), 0);
    set_word(WORD_A, 0);
    EXPECT_EQ(sio_card_should_hold_imask_bit7(), 1);
}

TEST_F(CardHandoff, MaskEdgesAreRecordedOnceArmed) {
    sio_card_handoff_on_imask(0, SIO_BIT);
    EXPECT_TRUE(handoff_kinds().empty());
    torn_read();
    size_t before = handoff_kinds().size();
    sio_card_handoff_on_imask(0, SIO_BIT);
    sio_card_handoff_on_imask(SIO_BIT, 0);
    std::vector<uint8_t> kinds = handoff_kinds();
    EXPECT_EQ(std::vector<uint8_t>(kinds.begin() + before, kinds.end()), (std::vector<uint8_t>{2, 3}));
}

// Run with PSX_OLM_CARD_UNSTICK=0: nothing is pulsed or held; the monitor still records.
using CardHandoffEnv = CardHandoff;
TEST_F(CardHandoffEnv, SwitchedOff) {
    set_word(WORD_B, 5);
    torn_read();
    EXPECT_FALSE(i_stat & SIO_BIT);
    EXPECT_FALSE(i_mask & SIO_BIT);
    EXPECT_TRUE(pump_for(3 * COOLDOWN).empty());
    EXPECT_EQ(sio_card_should_hold_imask_bit7(), 0);
    EXPECT_EQ(count_kind(1), 1u);
    EXPECT_EQ(count_kind(9), 0u);
}

}  // namespace
