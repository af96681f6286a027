// Idle-loop skipping against a scripted CD-ROM interrupt: observations of a
// modelled guest wait loop at its check point, as the interrupt check makes them.
#include "core/idle_skip.h"

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_inline.h"
#include "exec/precise_slice.h"
#include "exec/psx_bail.h"
#include "tests/core/clock_fixture.h"
#include "tests/testkit/fakes.h"

namespace {

constexpr uint32_t k_loop_pc = 0x80012340u;
constexpr uint32_t k_cdrom_bit = 1u << 2;

class IdleSkipTest : public ClockTest {
protected:
    void SetUp() override {
        fakes_reset();
        ClockTest::SetUp();
        g_idle_skip_enabled = 1;
        g_idle_note_suppress = 0;
        g_idle_skip_count = 0;
        g_idle_skip_cycles = 0;
        psx_idle_forget_after_restore();
        i_mask = k_cdrom_bit;
        i_stat = 0;
        // The VBlank event is always a candidate; keep it out of reach so the
        // scripted CD-ROM event is the next one.
        vblank_cycles = 0xF0000000u;
        g_guest_store_count = 0;
        g_mmio_access_count = 0;
    }
    // One turn of the loop (period cycles, r8 lowered when counting), then its check point.
    void turn(uint32_t period, bool counting = false) {
        psx_advance_cycles(period);
        if (counting) ctx.gpr[8] -= 1;
        psx_idle_note_check(&ctx, k_loop_pc);
    }
    // The clock cycle at which the drive raised its interrupt (sum of its steps up to the raise).
    static uint64_t cdrom_raise_cycle() {
        uint64_t at = 0;
        bool stepping = false;
        for (const SpyCall& c : spy_log()) {
            if (c.fn == "cdrom_advance") {
                at += c.a[0];
                stepping = true;
            } else if (c.fn == "device_trace_note" && stepping && c.a[0] == PSX_IRQ_CDROM) {
                return at;
            }
        }
        return 0;
    }
};

TEST_F(IdleSkipTest, SixthObservationJumpsToTheTurnThatSeesTheEvent) {
    fake_disc().cdrom_cycles_to_irq = 1010;
    for (int i = 0; i < 5; ++i) turn(40);
    EXPECT_EQ(psx_cycle_count, 200u);
    EXPECT_EQ(g_idle_skip_count, 0u);
    turn(40);
    // 770 cycles to the event from 240: 20 whole turns.
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_idle_skip_cycles, 800u);
    EXPECT_EQ(g_idle_skip_last_pc, k_loop_pc);
    EXPECT_EQ(g_idle_skip_last_quantum, 40u);
    EXPECT_EQ(psx_cycle_count, 1040u);
    EXPECT_EQ(psx_devices_synced_cycle(), 1040u);
    EXPECT_TRUE(i_stat & k_cdrom_bit);
    EXPECT_EQ(cdrom_raise_cycle(), 1010u);
}

TEST_F(IdleSkipTest, PendingBatchIsChargedWithTheSkip) {
    fake_disc().cdrom_cycles_to_irq = 1000;
    for (int i = 0; i < 5; ++i) turn(40);
    psx_advance_cycles(40);
    g_psx_cyc_batch = 3;  // charged by the check point itself, not yet folded
    psx_idle_note_check(&ctx, k_loop_pc);
    EXPECT_EQ(g_idle_skip_cycles, 760u);
    EXPECT_EQ(psx_cycle_count, 240u + 760u + 3u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(IdleSkipTest, CapsAndShortDistancesPreventTheSkip) {
    struct Case {
        uint32_t event;
        uint32_t period;
    } cases[] = {
        {2000000, 40},  // more than 1,200,000 cycles to skip
        {270, 40},      // the event comes within the next turn
        {FAKE_NO_EVENT, 40},
        {2000000, 40000},  // period above 32,768: not a loop
    };
    for (const Case& c : cases) {
        SetUp();
        fake_disc().cdrom_cycles_to_irq = c.event;
        for (int i = 0; i < 10; ++i) turn(c.period);
        EXPECT_EQ(g_idle_skip_count, 0u) << c.event << " " << c.period;
    }
}

TEST_F(IdleSkipTest, DisturbedLoopsNeverBuildAStreak) {
    enum Disturb { STORE, MMIO, JITTER, TWO_REGS, HI, REG_UP };
    for (Disturb d : {STORE, MMIO, JITTER, TWO_REGS, HI, REG_UP}) {
        SetUp();
        fake_disc().cdrom_cycles_to_irq = 100000;
        for (int i = 0; i < 20; ++i) {
            uint32_t period = 40;
            switch (d) {
            case STORE: ++g_guest_store_count; break;
            case MMIO: ++g_mmio_access_count; break;
            case JITTER: period = 40 + (i & 1); break;
            case TWO_REGS: ctx.gpr[8] -= 1; ctx.gpr[9] -= 1; break;
            case HI: ctx.hi += 1; break;
            case REG_UP: ctx.gpr[8] += 1; break;
            }
            turn(period);
        }
        EXPECT_EQ(g_idle_skip_count, 0u) << d;
    }
}

TEST_F(IdleSkipTest, CountdownRegisterIsLoweredToNoLessThanOne) {
    fake_disc().cdrom_cycles_to_irq = 100000;
    ctx.gpr[8] = 10;
    for (int i = 0; i < 6; ++i) turn(40, true);
    // At the sixth observation r8 = 4: three turns are skipped.
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(ctx.gpr[8], 1u);
    EXPECT_EQ(g_idle_skip_cycles, 120u);
    EXPECT_EQ(psx_cycle_count, 240u + 120u);
}

// The loop polls a flag the interrupt sets and counts r8 down; it leaves on either.
struct LoopResult {
    uint32_t r8;
    uint64_t clock;
    bool operator==(const LoopResult&) const = default;
};

TEST_F(IdleSkipTest, GuestResultsMatchARunWithoutSkipping) {
    struct Case {
        uint32_t event;
        uint32_t count;
    } cases[] = {{1010, 100000}, {100000, 50}, {1000, 25}, {1000, 26}};
    for (const Case& c : cases) {
        LoopResult out[2];
        for (int skip = 0; skip < 2; ++skip) {
            SetUp();
            g_idle_skip_enabled = skip;
            fake_disc().cdrom_cycles_to_irq = c.event;
            ctx.gpr[8] = c.count;
            for (;;) {
                if (i_stat & k_cdrom_bit) break;
                psx_advance_cycles(40);
                if (--ctx.gpr[8] == 0) break;
                psx_idle_note_check(&ctx, k_loop_pc);
            }
            out[skip] = {ctx.gpr[8], psx_cycle_count};
        }
        EXPECT_EQ(out[0], out[1]) << c.event << " " << c.count;
        EXPECT_GT(g_idle_skip_count, 0u) << c.event << " " << c.count;
    }
}

TEST_F(IdleSkipTest, CandidateIsForgottenInsideSlicesBailsAndLoadStoreLogs) {
    int32_t* flags[] = {&g_precise_mode, &g_ls_mode};
    for (int32_t* flag : flags) {
        SetUp();
        fake_disc().cdrom_cycles_to_irq = 100000;
        for (int i = 0; i < 4; ++i) turn(40);
        *flag = 1;
        psx_load_unusual_update();
        turn(40);
        *flag = 0;
        psx_load_unusual_update();
        // The candidate starts over: six more observations before a skip.
        for (int i = 0; i < 5; ++i) turn(40);
        EXPECT_EQ(g_idle_skip_count, 0u);
        turn(40);
        EXPECT_EQ(g_idle_skip_count, 1u);
    }
    SetUp();
    fake_disc().cdrom_cycles_to_irq = 100000;
    for (int i = 0; i < 5; ++i) turn(40);
    g_psx_call_bail = 1;
    turn(40);
    g_psx_call_bail = 0;
    EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkipTest, StateLoadForgetsTheCandidate) {
    fake_disc().cdrom_cycles_to_irq = 100000;
    for (int i = 0; i < 5; ++i) turn(40);
    psx_cycles_resync_after_restore(&ctx);
    turn(40);
    EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkipTest, SuppressedOrReplayingObservationsAreIgnored) {
    fake_disc().cdrom_cycles_to_irq = 100000;
    for (int i = 0; i < 5; ++i) turn(40);
    g_idle_note_suppress = 1;
    turn(40);
    g_idle_note_suppress = 0;
    g_ls_replay_active = 1;
    psx_cyc_unusual_update();
    turn(40);
    g_ls_replay_active = 0;
    psx_cyc_unusual_update();
    EXPECT_EQ(g_idle_skip_count, 0u);
    // Not forgotten either: the next turn is measured from the last observation
    // made (three turns), which breaks the period and starts a new streak.
    for (int i = 0; i < 4; ++i) turn(40);
    EXPECT_EQ(g_idle_skip_count, 0u);
    turn(40);
    EXPECT_EQ(g_idle_skip_count, 1u);
}

TEST_F(IdleSkipTest, NetplayAndSelfCheckTurnSkippingOff) {
    EXPECT_EQ(psx_idle_skip_is_enabled(), 1);
    fake_state().selfcheck_enabled = 1;
    EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
    fake_state().selfcheck_enabled = 0;
    fake_state().netplay_active = 1;
    EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
}

// The switch is read from the environment once; -1 makes the next query read it
// again, whatever an earlier test of this process left there.
int idle_skip_from_environment() {
    g_idle_skip_enabled = -1;
    return psx_idle_skip_is_enabled();
}

TEST(IdleSkipSwitch, OffWhenUnset) {
    EXPECT_EQ(idle_skip_from_environment(), 0);
}

TEST(IdleSkipOnEnv, OnWhenOne) { EXPECT_EQ(idle_skip_from_environment(), 1); }
TEST(IdleSkipZeroEnv, OffWhenZero) { EXPECT_EQ(idle_skip_from_environment(), 0); }
TEST(IdleSkipYesEnv, OffUnlessBeginningWithOne) { EXPECT_EQ(idle_skip_from_environment(), 0); }

}  // namespace
