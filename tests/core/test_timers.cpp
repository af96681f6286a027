#include "core/timers.h"

#include <cstring>
#include <vector>

#include "core/interrupts.h"
#include "tests/core/bus_fixture.h"

namespace {

constexpr uint32_t base(uint32_t i) { return 0x1F801100u + 0x10u * i; }
constexpr uint32_t COUNT = 0x0, MODE = 0x4, TARGET = 0x8;

class TimersTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        timers_init();
        for (uint32_t i = 0; i < 3; ++i) m_fired_base[i] = g_timer_irq_fired[i];
    }
    static void arm(uint32_t i, uint32_t mode, uint32_t target) {
        timers_write(base(i) + TARGET, target);
        timers_write(base(i) + MODE, mode);
    }
    // IRQ events of this test (the counts live as long as the program).
    uint64_t fired(uint32_t i) const {
        uint64_t n = 0;
        timers_get_debug(i, nullptr, nullptr, nullptr, &n);
        return n - m_fired_base[i];
    }
    uint64_t m_fired_base[3] = {};
};

TEST_F(TimersTest, RegistersReadBackAndModeWriteRearms) {
    arm(1, 0x3FF | 0xFC00, 0x1234);
    timers_write(base(1) + COUNT, 0x12345);
    EXPECT_EQ(timers_read(base(1) + COUNT), 0x2345u);
    EXPECT_EQ(timers_read(base(1) + TARGET), 0x1234u);
    EXPECT_EQ(timers_read(base(1) + MODE), 0x3FFu | 0x400u);  // bits above 9 dropped, IRQ flag set
    timers_write(base(1) + MODE, 0);
    EXPECT_EQ(timers_read(base(1) + COUNT), 0u);
    // The fourth word of a counter and addresses outside the block are dead.
    timers_write(base(1) + 0xC, 0xFFFF);
    EXPECT_EQ(timers_read(base(1) + 0xC), 0u);
    EXPECT_EQ(timers_read(0x1F801130), 0u);
    timers_write(0x1F801130, 5);
    EXPECT_EQ(timers_read(base(2) + COUNT), 0u);
}

TEST_F(TimersTest, Counter2DividedByEightRaisesLine6AtTargetAndKeepsCounting) {
    arm(2, 0x0250, 100);
    EXPECT_EQ(timers_cycles_to_irq(1u << 6), 800u);
    EXPECT_EQ(timers_cycles_to_irq(1u << 4), 0xFFFFFFFFu) << "line 6 not in the mask";
    timers_advance(799);
    EXPECT_EQ(i_stat & (1u << 6), 0u);
    timers_advance(1);
    EXPECT_EQ(i_stat, 1u << 6);
    EXPECT_EQ(fired(2), 1u);
    timers_advance(8);
    EXPECT_EQ(timers_read(base(2) + COUNT), 101u);
    EXPECT_EQ(fired(2), 1u);
}

TEST_F(TimersTest, ResetOnTargetWrapsToZeroInTheSameStepAndReachedBitClearsOnRead) {
    arm(0, 0x08, 0x10);
    timers_write(base(0) + COUNT, 0x0F);
    timers_advance(1);
    EXPECT_EQ(timers_read(base(0) + COUNT), 0u);
    EXPECT_NE(timers_read(base(0) + MODE) & (1u << 11), 0u);
    EXPECT_EQ(timers_read(base(0) + MODE) & (1u << 11), 0u);
    EXPECT_EQ(i_stat, 0u) << "no IRQ enabled";
}

TEST_F(TimersTest, OneShotFiresOnceAndIsThenIgnoredByTheQuery) {
    arm(1, 0x10, 5);
    timers_advance(5);
    EXPECT_EQ(fired(1), 1u);
    EXPECT_EQ(timers_read(base(1) + MODE) & 0x30u, 0u);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);
    timers_advance(0x30000);
    EXPECT_EQ(fired(1), 1u);
}

TEST_F(TimersTest, ToggleModeRaisesOnEveryOtherEventAndFlipsTheFlag) {
    arm(0, 0x10 | 0x40 | 0x80, 10);
    std::vector<int> raised, flag;
    for (int event = 0; event < 5; ++event) {
        i_stat = 0;
        timers_advance(timers_cycles_to_irq(1u << 4));
        raised.push_back((i_stat >> 4) & 1);
        flag.push_back((timers_read(base(0) + MODE) >> 10) & 1);
    }
    EXPECT_EQ(raised, (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_EQ(flag, (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(fired(0), 5u);
}

TEST_F(TimersTest, PulseModeLeavesTheFlagSetAfterRaising) {
    arm(0, 0x20 | 0x40, 0);
    timers_write(base(0) + COUNT, 0xFFFE);
    timers_advance(2);
    EXPECT_EQ(i_stat, 1u << 4);
    uint32_t mode = timers_read(base(0) + MODE);
    EXPECT_NE(mode & (1u << 10), 0u);
    EXPECT_NE(mode & (1u << 12), 0u) << "wrap reached";
    EXPECT_EQ(timers_read(base(0) + COUNT), 0u);
}

TEST_F(TimersTest, TargetZeroAndWrapInOneStretchFireTwiceTargetFirst) {
    arm(1, 0x10 | 0x20 | 0x40, 0);
    timers_write(base(1) + COUNT, 0xFFF0);
    EXPECT_EQ(timers_cycles_to_irq(1u << 5), 0x10u);
    spy_clear();
    timers_advance(0x10);
    EXPECT_EQ(fired(1), 2u);
    EXPECT_EQ(timers_read(base(1) + MODE) & 0x1800u, 0x1800u);
}

TEST_F(TimersTest, PrescalerRemainderCarriesIntoTheQuery) {
    arm(0, 0x100 | 0x10 | 0x40, 2);  // dot clock: 5 cycles per tick
    timers_advance(7);
    EXPECT_EQ(timers_read(base(0) + COUNT), 1u);
    EXPECT_EQ(timers_cycles_to_irq(1u << 4), 3u);
    timers_advance(3);
    EXPECT_EQ(fired(0), 1u);
}

TEST_F(TimersTest, DividersAndFullTurns) {
    struct Case {
        uint32_t counter, mode, target, count, expect;
    } cases[] = {
        {1, 0x100 | 0x10 | 0x40, 3, 0, 3 * 2146},   // horizontal clock
        {1, 0x200 | 0x10 | 0x40, 3, 0, 3},          // bit 9 is not counter 1's source
        {2, 0x100 | 0x10 | 0x40, 3, 0, 3},          // bit 8 is not counter 2's source
        {0, 0x10 | 0x40, 7, 7, 0x10000},            // standing on the target: a full turn
        {0, 0x10 | 0x20 | 0x40, 0x9000, 0xF000, 0x1000},  // the wrap comes first
        {0, 0x07 | 0x10 | 0x40, 5, 0, 5},           // synchronisation bits have no effect
    };
    for (const Case& c : cases) {
        timers_init();
        arm(c.counter, c.mode, c.target);
        timers_write(base(c.counter) + COUNT, c.count);
        EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), c.expect) << "counter " << c.counter << " mode " << c.mode;
    }
    timers_init();
    arm(0, 0x10 | 0x40, 7);
    timers_write(base(0) + COUNT, 7);
    timers_advance(0xFFFF);
    EXPECT_EQ(fired(0), 0u);
    timers_advance(1);
    EXPECT_EQ(fired(0), 1u);
}

TEST_F(TimersTest, ModeWriteAndIrqAreRecordedInTheEventRing) {
    arm(2, 0x10 | 0x40, 4);
    timers_advance(4);
    auto calls = spy_log();
    ASSERT_EQ(spy_count("event_ring_record_aux"), 2u);
    std::vector<SpyCall> ring;
    for (const SpyCall& c : calls)
        if (c.fn == "event_ring_record_aux") ring.push_back(c);
    EXPECT_EQ(ring[0].a[0], 9u);   // ENQ
    EXPECT_EQ(ring[0].a[1], 26u);
    EXPECT_EQ(ring[0].a[2], 4u);   // the target
    EXPECT_EQ(ring[1].a[0], 10u);  // DEQ
    EXPECT_EQ(ring[1].a[1], 26u);
}

TEST_F(TimersTest, SnapshotRoundTripsAndRefusesBadSections) {
    arm(0, 0x100 | 0x10 | 0x40 | 0x80, 9);
    arm(2, 0x200 | 0x20, 0x1234);
    timers_advance(23);
    ASSERT_EQ(timers_snapshot_bytes(), 48u);
    uint8_t saved[48];
    timers_snapshot_write(saved);

    timers_init();
    ASSERT_EQ(timers_snapshot_read(saved, 48), 1);
    uint8_t again[48];
    timers_snapshot_write(again);
    EXPECT_EQ(std::memcmp(saved, again, 48), 0);
    EXPECT_EQ(timers_cycles_to_irq(1u << 4), (9u - 4u) * 5u - 3u);

    uint8_t longer[49] = {};
    std::memcpy(longer, saved, 48);
    timers_init();
    EXPECT_EQ(timers_snapshot_read(saved, 47), 0);
    EXPECT_EQ(timers_snapshot_read(longer, 49), 0);
    EXPECT_EQ(timers_snapshot_read(nullptr, 48), 0);

    // Values the counters cannot produce: the state is kept whole.
    struct Bad {
        uint32_t offset;
        uint8_t value;
    } bads[] = {
        {24 + 4, 2},       // counter 0's toggle latch
        {36 + 0, 5},       // counter 0's remainder reaches its divider
        {36 + 4, 1},       // counter 1 has no divider: no remainder
        {6 + 3, 0x80},     // counter 0's mode above bit 12
    };
    arm(1, 0x10, 77);
    uint8_t before[48];
    timers_snapshot_write(before);
    for (const Bad& b : bads) {
        uint8_t bad[48];
        std::memcpy(bad, saved, 48);
        bad[b.offset] = b.value;
        EXPECT_EQ(timers_snapshot_read(bad, 48), 0) << "offset " << b.offset;
        uint8_t now[48];
        timers_snapshot_write(now);
        EXPECT_EQ(std::memcmp(before, now, 48), 0) << "offset " << b.offset;
    }
}

}  // namespace

namespace {

struct TimersRun {
    uint8_t section[TIMERS_SNAPSHOT_BYTES];
    uint64_t fired[3];
    uint32_t irq_lines;
};

// The same counters stepped by the same uneven steps; with read_each the
// counters are looked at after every step, so nothing collects between steps.
TimersRun run_uneven_steps(bool read_each) {
    timers_init();
    i_stat = 0;
    uint64_t base_fired[3];
    for (uint32_t i = 0; i < 3; ++i) timers_get_debug(i, nullptr, nullptr, nullptr, &base_fired[i]);
    timers_write(base(0) + TARGET, 400);
    timers_write(base(0) + MODE, 0x100 | 0x08 | 0x10 | 0x40);  // dot clock, reset at the target
    timers_write(base(1) + TARGET, 3);
    timers_write(base(1) + MODE, 0x100 | 0x10 | 0x40 | 0x80);  // horizontal clock, toggled at the target
    timers_write(base(2) + TARGET, 0x300);
    timers_write(base(2) + MODE, 0x200 | 0x08 | 0x10);  // one shot at the target
    uint32_t seed = 12345;
    for (int step = 0; step < 4000; ++step) {
        seed = seed * 1103515245u + 12345u;
        timers_advance(1 + (seed >> 16) % 97);
        if (read_each) {
            EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), timers_cycles_to_irq(0x70u)) << "step " << step;
            timers_read(base(step % 3) + COUNT);
        }
        // Rearmed unwatched, the counter still has steps collected.
        if (step == 2000) timers_write(base(2) + MODE, 0x200 | 0x08 | 0x10);
    }
    TimersRun r{};
    timers_snapshot_write(r.section);
    for (uint32_t i = 0; i < 3; ++i) {
        timers_get_debug(i, nullptr, nullptr, nullptr, &r.fired[i]);
        r.fired[i] -= base_fired[i];
    }
    r.irq_lines = i_stat;
    return r;
}

}  // namespace

// Steps between events collect and are applied when the counters are looked
// at; the counts, flags, IRQs and the scheduler's answer come out the same.
TEST_F(TimersTest, StepsCollectedBetweenEventsGiveTheSameCountersAsStepsAppliedAtOnce) {
    TimersRun watched = run_uneven_steps(true);
    TimersRun unwatched = run_uneven_steps(false);
    EXPECT_GT(watched.fired[0], 10u);
    EXPECT_GT(watched.fired[1], 0u);
    EXPECT_EQ(watched.fired[2], 2u) << "the one shot, once before and once after the rearm";
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(watched.fired[i], unwatched.fired[i]) << "counter " << i;
    EXPECT_EQ(watched.irq_lines, unwatched.irq_lines);
    EXPECT_EQ(std::memcmp(watched.section, unwatched.section, TIMERS_SNAPSHOT_BYTES), 0);
}
