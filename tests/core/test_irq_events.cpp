/*
 * Checks how the emulated clock turns into interrupts and callbacks: VBlank timing, the SPU sample
 * event, and the distance to the next event the guest can see. Tests move time either through run,
 * which raises psx_cycle_count and lets the device scheduler catch up, or by calling
 * interrupts_advance_cycles directly to drive the VBlank phase. The state under test is global, so
 * the fixture puts the clock, the field period, the pump and the spy log back before each test.
 * Results are read from global counters, the spy log and g_pumps.
 */
#include <gtest/gtest.h>

#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "tests/core/bus_fixture.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"

namespace {

int g_pumps = 0;
void count_pump() { ++g_pumps; }

class IrqEvents : public BusTest {
protected:
    // Some tests change vblank_cycles or install a pump and leave them so. Both are globals, so
    // they are put back here before the next test.
    void SetUp() override {
        BusTest::SetUp();
        psx_cycles_reset_for_boot();
        interrupts_init();
        vblank_cycles = PSX_VBLANK_CYCLES_60HZ;
        psx_set_midframe_audio_pump(nullptr);
        g_pumps = 0;
        spy_clear();
    }
    // Runs the clock forward by n cycles through the device scheduler.
    static void run(uint64_t n) {
        // Steps are capped at 0x100000 cycles, so each fits in 32 bits: a span of 0x180000 is
        // served as 0x100000 and then 0x80000.
        while (n) {
            uint32_t k = n > 0x100000 ? 0x100000u : static_cast<uint32_t>(n);
            psx_cycle_count += k;
            psx_devices_service_to_now();
            n -= k;
        }
    }
};

TEST_F(IrqEvents, VBlankCountsOverASpanForBothFieldRates) {
    for (uint32_t period : {PSX_VBLANK_CYCLES_60HZ, PSX_VBLANK_CYCLES_50HZ}) {
        SCOPED_TRACE(period);
        // The counts below are absolute, so the 50 Hz pass needs this reset or it would see 60
        // raises instead of 30.
        psx_cycles_reset_for_boot();
        interrupts_init();
        vblank_cycles = period;
        spy_clear();
        run(uint64_t{30} * period + 1234);
        EXPECT_EQ(g_vblank_raise_count, 30u);
        EXPECT_EQ(spy_count("gpu_vblank_tick"), 30u);
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1234u);
        EXPECT_EQ(interrupts_cycles_to_vblank(), period - 1234);
        EXPECT_EQ(i_stat & 1, 1u);
    }
}

TEST_F(IrqEvents, PhaseKeepsTheOvershootAndOverduePeriodsComeBackToBack) {
    interrupts_set_cycles_since_vblank(vblank_cycles - 1);
    interrupts_advance_cycles(1);
    EXPECT_EQ(g_vblank_raise_count, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);

    // Starting from phase 0, three whole periods are due at once: the count goes from 1 to 4 and
    // the remaining 17 cycles stay as the phase.
    interrupts_advance_cycles(3 * vblank_cycles + 17);
    EXPECT_EQ(g_vblank_raise_count, 4u);
    EXPECT_EQ(spy_count("gpu_vblank_tick"), 4u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 17u);
}

TEST_F(IrqEvents, NoVBlankWhileAHandlerRuns) {
    in_exception = 1;
    interrupts_advance_cycles(2 * vblank_cycles);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    // The phase is now two periods long, yet the distance reads 0 rather than wrapping below zero.
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
    in_exception = 0;
    // No further cycles pass here. The two held VBlanks come from the stored phase as soon as the
    // handler flag is clear.
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_vblank_raise_count, 2u);
}

TEST_F(IrqEvents, AMemoryCardExchangeHoldsVBlankUntilItStallsForTenPeriods) {
    fake_devices().sio_card_protocol_active = 1;
    const uint32_t p = vblank_cycles;
    // Progress at every period: VBlank is held the whole time.
    for (int i = 1; i <= 12; ++i) {
        // A changed sio_seq counts as progress and restarts the stall wait.
        fake_devices().sio_seq = i;
        // interrupts_advance_cycles is called without run here, so the test moves the clock by the
        // same amount itself.
        psx_cycle_count += p;
        interrupts_advance_cycles(p);
    }
    EXPECT_EQ(g_vblank_raise_count, 0u);
    // Stalled: the overdue VBlanks come once ten periods pass without progress.
    psx_cycle_count += 9 * uint64_t{p};
    interrupts_advance_cycles(9 * p);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    psx_cycle_count += p;
    interrupts_advance_cycles(p);
    // Every held period is paid back: 12 with progress, 9 stalled and the tenth stalled one make
    // 22, with no phase left over.
    EXPECT_EQ(g_vblank_raise_count, 22u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

TEST_F(IrqEvents, MidframePumpRunsAfterEachVBlank) {
    psx_set_midframe_audio_pump(count_pump);
    interrupts_advance_cycles(2 * vblank_cycles);
    EXPECT_EQ(g_pumps, 2);
}

TEST_F(IrqEvents, SpuSampleQueryNeedsThePumpAndTheSpuIrqEnable) {
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);  // no pump
    psx_set_midframe_audio_pump(count_pump);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);  // SPUCNT bit 6 clear
    fake_devices().spu_ctrl = 0x40;
    // The distance is 768 minus the clock's remainder by 768. Exactly on a boundary the answer is
    // the following sample, 768 away, and not 0.
    struct Case {
        uint64_t clock;
        uint32_t next;
    } cases[] = {{0, 768}, {768 * 5, 768}, {768 * 5 + 1, 767}, {767, 1}};
    for (const Case& c : cases) {
        psx_cycle_count = c.clock;
        EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), c.next) << c.clock;
    }
}

TEST_F(IrqEvents, SpuSamplePumpRunsOnSampleBoundariesOnlyWhileEnabled) {
    // The VBlank path calls this same pump, so the runs must stay shorter than a field for g_pumps
    // to count samples alone.
    psx_set_midframe_audio_pump(count_pump);
    run(768 * 4);
    EXPECT_EQ(g_pumps, 0);
    fake_devices().spu_ctrl = 0x40;
    // The clock goes from 3072 to 6244 and crosses 3840, 4608, 5376 and 6144, which makes four
    // pumps.
    run(768 * 4 + 100);
    EXPECT_EQ(g_pumps, 4);
}

// The sample event's diagnostic counters, zeroed.
void clear_spu_sample_counters() {
    for (uint64_t* c : {&g_spu_sample_deadline_queries, &g_spu_sample_mode_rejects, &g_spu_sample_pump_null_rejects,
                        &g_spu_sample_ctrl_rejects, &g_spu_sample_enabled_queries, &g_spu_sample_service_checks,
                        &g_spu_sample_enabled_services, &g_spu_sample_raw_boundaries,
                        &g_spu_sample_deferred_mismatches, &g_spu_sample_service_pumps})
        *c = 0;
    g_spu_sample_last_query_phase = g_spu_sample_last_query_delta = g_spu_sample_last_service_phase = 0;
}

TEST_F(IrqEvents, SpuSampleCountersFollowTheSchedulersQueriesAndSteps) {
    clear_spu_sample_counters();
    run(768 * 3);  // no pump
    EXPECT_GT(g_spu_sample_deadline_queries, 0u);
    // With no pump, each query ends at the null check, so the two counters must match exactly.
    EXPECT_EQ(g_spu_sample_pump_null_rejects, g_spu_sample_deadline_queries);
    EXPECT_GT(g_spu_sample_service_checks, 0u);
    EXPECT_EQ(g_spu_sample_raw_boundaries, 0u) << "without a pump a step looks no further";

    psx_set_midframe_audio_pump(count_pump);
    uint64_t queries = g_spu_sample_deadline_queries;
    run(768 * 3);  // SPUCNT bit 6 clear: only the folded clock's boundary is noted (the run ends on one)
    EXPECT_EQ(g_spu_sample_ctrl_rejects, g_spu_sample_deadline_queries - queries);
    EXPECT_EQ(g_spu_sample_raw_boundaries, 1u);
    EXPECT_EQ(g_spu_sample_enabled_services, 0u);
    EXPECT_EQ(g_spu_sample_service_pumps, 0u);

    fake_devices().spu_ctrl = 0x40;
    queries = g_spu_sample_deadline_queries;
    const uint64_t checks = g_spu_sample_service_checks;
    run(768 * 4 + 100);
    EXPECT_EQ(g_pumps, 4);
    EXPECT_EQ(g_spu_sample_service_pumps, 4u);
    EXPECT_EQ(g_spu_sample_enabled_queries, g_spu_sample_deadline_queries - queries);
    EXPECT_EQ(g_spu_sample_enabled_services, g_spu_sample_service_checks - checks);
    // One boundary was noted in the run with bit 6 clear. The four samples of this run bring it to
    // 5.
    EXPECT_EQ(g_spu_sample_raw_boundaries, 5u);
    EXPECT_EQ(g_spu_sample_last_service_phase, 100u) << "the run ends 100 cycles past a sample";
    // Phase and distance come from the same query, so together they make one whole sample period.
    EXPECT_EQ(g_spu_sample_last_query_phase + g_spu_sample_last_query_delta, 768u);
    EXPECT_EQ(g_spu_sample_deferred_mismatches, 0u);
    EXPECT_EQ(g_spu_sample_mode_rejects, 0u);

    // Five cycles charged and not folded: the pump runs when "now" reaches the
    // sample, and the folded clock's boundary five cycles later is a mismatch.
    g_psx_cyc_batch = 5;
    // The phase was 100, so 668 more cycles put the folded clock exactly on a boundary.
    run(668);
    g_psx_cyc_batch = 0;
    EXPECT_EQ(g_spu_sample_service_pumps, 5u);
    EXPECT_EQ(g_spu_sample_raw_boundaries, 6u);
    EXPECT_EQ(g_spu_sample_deferred_mismatches, 1u);
    EXPECT_EQ(g_spu_sample_last_service_phase, 0u);
}

TEST_F(IrqEvents, NextGuestVisibleEventHonoursTheMask) {
    interrupts_set_cycles_since_vblank(vblank_cycles - 300);
    fake_disc().cdrom_cycles_to_irq = 5000;
    // An event whose line is masked off is left out, so with no line enabled there is none to
    // report. Mask bit 2 lets the CD-ROM in, and bit 0 adds the nearer VBlank.
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
    i_mask = 4;
    EXPECT_EQ(cycles_to_next_event(), 5000u);
    i_mask = 5;
    EXPECT_EQ(cycles_to_next_event(), 300u);
}

// Adds nothing to IrqEvents. The same steps pump four times there, so sample events must already
// be switched off when this fixture's test starts.
class IrqEventsEnv : public IrqEvents {};

TEST_F(IrqEventsEnv, SpuSampleEventsSwitchedOff) {
    psx_set_midframe_audio_pump(count_pump);
    fake_devices().spu_ctrl = 0x40;
    clear_spu_sample_counters();
    run(768 * 4);
    EXPECT_EQ(g_pumps, 0);
    EXPECT_GT(g_spu_sample_deadline_queries, 0u);
    // The mode check comes before the pump and SPUCNT checks, so it accounts for each query
    // although both of those would pass.
    EXPECT_EQ(g_spu_sample_mode_rejects, g_spu_sample_deadline_queries);
    EXPECT_GT(g_spu_sample_service_checks, 0u);
    EXPECT_EQ(g_spu_sample_enabled_queries + g_spu_sample_enabled_services + g_spu_sample_raw_boundaries, 0u);
}

}  // namespace
