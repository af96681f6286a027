// The counters and the DMA controller stepped by the device scheduler, with
// charges that do not line up with their events.
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "exec/ls_shadow.h"
#include "tests/core/dma_fixture.h"

using namespace dma_test;

namespace {

class DmaClockTest : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        timers_init();
        g_event_step_conservative = 0;
        g_ls_replay_active = 0;
        psx_cyc_unusual_update();
        psx_cycles_reset_for_boot();
        psx_advance_cycles_slow(1);  // the first charge services at cycle 1
        m_base = psx_get_cycle_count();
    }
    // Charges in chunks up to `cycles` after the start, then syncs as an I/O access does.
    void charge_to(uint64_t cycles, uint32_t chunk) {
        for (uint64_t at = psx_get_cycle_count() - m_base; at < cycles; at = psx_get_cycle_count() - m_base)
            psx_advance_cycles_slow(static_cast<uint32_t>(cycles - at < chunk ? cycles - at : chunk));
        psx_devices_mmio_sync();
    }
    uint64_t m_base = 0;
};

TEST_F(DmaClockTest, LinkedListWalkKeepsItsTimingUnderCoarseCharges) {
    // Two empty slots around a packet of 2 words: done 8 + 8 + 5 + 10 cycles in.
    put_ram_word(0x1008, 0x00002000);
    put_ram_word(0x2000, 0x02001004);
    put_ram_word(0x1004, 0x00FFFFFF);
    enable_irq(2);
    start(2, 0x80001008, 0, FROM_RAM | SYNC_LL);
    charge_to(30, 7);
    EXPECT_TRUE(busy(2)) << "due at 31";
    charge_to(31, 7);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(fake_gpu().gp0.size(), 2u);
    EXPECT_NE(i_stat & IRQ3, 0u);
}

TEST_F(DmaClockTest, CounterIrqAndSpuCompletionLandOnTheirCycles) {
    timers_write(0x1F801128, 100);
    timers_write(0x1F801124, 0x0250);  // counter 2: target 100, divider 8
    enable_irq(4);
    start(4, 0x80001000, 16, FROM_RAM);  // 768 cycles
    charge_to(767, 33);
    EXPECT_TRUE(busy(4));
    EXPECT_EQ(i_stat & (1u << 6), 0u);
    charge_to(768, 33);
    EXPECT_FALSE(busy(4));
    charge_to(799, 33);
    EXPECT_EQ(i_stat & (1u << 6), 0u);
    charge_to(800, 33);
    EXPECT_NE(i_stat & (1u << 6), 0u);
}

}  // namespace
