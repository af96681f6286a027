// The clock, the fold and the device scheduler against scripted device events.
#include <cstring>
#include <vector>

#include "core/dma.h"
#include "core/timers.h"
#include "core/interrupts.h"
#include "core/memory_timed.h"
#include "core/psx_inline.h"
#include "core/psx_interlock.h"
#include "tests/core/clock_fixture.h"
#include "tests/testkit/fakes.h"

namespace {

std::vector<uint64_t> steps_of(const char* fn) {
    std::vector<uint64_t> out;
    for (const SpyCall& c : spy_log())
        if (c.fn == fn) out.push_back(c.a[0]);
    return out;
}

using Steps = std::vector<uint64_t>;

// What a run of charges leaves behind: the clock, the batch, a local counter
// and the steps the drive was given.
struct ChargeResult {
    uint64_t clock, now;
    uint32_t batch, limit, local;
    Steps steps;
};

ChargeResult charge_result(uint32_t local) {
    return {psx_cycle_count, psx_get_cycle_count(), g_psx_cyc_batch, g_psx_cyc_batch_limit, local,
            steps_of("cdrom_advance")};
}

void expect_same_charges(const ChargeResult& got, const ChargeResult& want, const char* name) {
    EXPECT_EQ(got.clock, want.clock) << name;
    EXPECT_EQ(got.now, want.now) << name;
    EXPECT_EQ(got.batch, want.batch) << name;
    EXPECT_EQ(got.limit, want.limit) << name;
    EXPECT_EQ(got.local, want.local) << name;
    EXPECT_EQ(got.steps, want.steps) << name;
}

// The fakes start every test with no event scripted.
// The deadline follows every device's next event: none is left armed.
class SchedulerTest : public ClockTest {
protected:
    void SetUp() override {
        dma_init();
        timers_init();
        interrupts_init();
        ClockTest::SetUp();
    }
};

TEST_F(SchedulerTest, FirstChargeAfterBootServicesAndCapsTheDeadline) {
    psx_advance_cycles(3);
    EXPECT_EQ(psx_cycle_count, 3u);
    EXPECT_EQ(steps_of("cdrom_advance"), Steps{3});
    EXPECT_EQ(psx_devices_synced_cycle(), 3u);
    EXPECT_EQ(psx_next_service_cycle, 3u + 16384u);
}

TEST_F(SchedulerTest, EventInsideElapsedTimeIsReachedByMinusOneThenOne) {
    fake_disc().cdrom_cycles_to_irq = 10;
    psx_advance_cycles(25);
    // 9 up to the cycle before the event, 1 onto it, then the rest in one chunk.
    EXPECT_EQ(steps_of("cdrom_advance"), (Steps{9, 1, 15}));
    EXPECT_EQ(steps_of("sio_advance"), (Steps{9, 1, 15}));
    // Devices are stepped in the fixed order serial port, then CD-ROM.
    EXPECT_EQ(spy_names({"sio_advance", "cdrom_advance"})[0], "sio_advance");
    // The drive raises its interrupt on the single-cycle step.
    auto names = spy_names({"cdrom_advance", "device_trace_note"});
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[2], "device_trace_note");
    EXPECT_EQ(psx_cycle_count, 25u);
    EXPECT_EQ(psx_devices_synced_cycle(), 25u);
}

TEST_F(SchedulerTest, EventExactlyAtTheEndIsStillSplit) {
    fake_devices().sio_cycles_to_irq = 4;
    psx_advance_cycles(4);
    EXPECT_EQ(steps_of("cdrom_advance"), (Steps{3, 1}));
}

TEST_F(SchedulerTest, EventDueNowMakesOneCycleChunksAndDeadline) {
    fake_disc().cdrom_cycles_to_irq = 0;
    psx_devices_mmio_sync();  // nothing elapsed: only the deadline is renewed
    EXPECT_TRUE(steps_of("cdrom_advance").empty());
    EXPECT_EQ(psx_next_service_cycle, 1u);
    psx_advance_cycles(3);
    EXPECT_EQ(steps_of("cdrom_advance"), (Steps{1, 2}));
}

TEST_F(SchedulerTest, DeadlineFollowsTheNearestEvent) {
    psx_advance_cycles(1);
    fake_devices().sio_cycles_to_irq = 300;
    fake_disc().cdrom_cycles_to_irq = 200;
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_next_service_cycle, 1u + 200u);
    fake_disc().cdrom_cycles_to_irq = 100000;
    fake_devices().sio_cycles_to_irq = PSX_EVENT_NONE;
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_next_service_cycle, 1u + 16384u);
}

TEST_F(SchedulerTest, ChargeBelowDeadlineStepsNothingButIoAccessSyncsToTheAccessCycle) {
    psx_advance_cycles(1);
    spy_clear();
    psx_cyc_charge(40);
    psx_advance_cycles(60);
    EXPECT_TRUE(steps_of("cdrom_advance").empty());
    EXPECT_EQ(psx_devices_synced_cycle(), 1u);

    psx_cyc_charge(5);  // still in the batch
    psx_devices_mmio_sync();
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 106u);
    EXPECT_EQ(steps_of("cdrom_advance"), Steps{105});
    EXPECT_EQ(psx_devices_synced_cycle(), 106u);

    // A second access at the same cycle steps nothing and only renews the deadline.
    spy_clear();
    fake_disc().cdrom_cycles_to_irq = 50;
    psx_devices_mmio_sync();
    EXPECT_TRUE(steps_of("cdrom_advance").empty());
    EXPECT_EQ(psx_next_service_cycle, 156u);
}

// A load whose wait states reach the deadline runs the service itself; its own
// I/O read may keep that deadline, but nothing after the load may: an access at
// the same cycle once the load is done still asks the devices again.
TEST_F(SchedulerTest, ServiceRunByALoadsWaitDoesNotOutliveTheLoad) {
    struct Case {
        const char* name;
        uint32_t address;
    };
    const Case cases[] = {{"RAM", 0x80001000u}, {"I/O", 0x1F801800u}};
    for (const Case& c : cases) {
        SetUp();
        psx_advance_cycles(1);
        // Two short: the issue cycle stays below the deadline, the wait reaches it.
        psx_advance_cycles(static_cast<uint32_t>(psx_next_service_cycle - psx_cycle_count - 2));
        const uint64_t synced = psx_devices_synced_cycle();
        psx_cyc_load_byte(&ctx, c.address, 2, 0);
        ASSERT_EQ(g_psx_cyc_batch, 0u) << c.name;
        ASSERT_GT(psx_devices_synced_cycle(), synced) << c.name << ": the wait ran a service";
        ASSERT_EQ(psx_devices_synced_cycle(), psx_cycle_count) << c.name;
        fake_disc().cdrom_cycles_to_irq = 50;
        psx_devices_mmio_sync();
        EXPECT_EQ(psx_next_service_cycle, psx_cycle_count + 50u) << c.name;
    }
}

TEST_F(SchedulerTest, MmioSyncFoldsTheLocalCounterWithTheBatch) {
    psx_advance_cycles(1);
    uint32_t local = 7;
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(3);
    g_psx_cyc_local_acc = &local;
    psx_cyc_unusual_update();
    EXPECT_EQ(psx_get_cycle_count(), 11u);
    spy_clear();
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_cycle_count, 11u);
    EXPECT_EQ(local, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &local);  // still registered after the fold
    EXPECT_EQ(steps_of("sio_advance"), Steps{10});
}

TEST_F(SchedulerTest, BatchOutsideFunctionsIsBoundedByTheDeadline) {
    fake_disc().cdrom_cycles_to_irq = 10;
    psx_devices_mmio_sync();
    ASSERT_EQ(psx_next_service_cycle, 10u);

    psx_cyc_charge(3);
    EXPECT_EQ(g_psx_cyc_batch_limit, 10u);
    EXPECT_EQ(g_psx_cyc_batch, 3u);
    EXPECT_EQ(psx_cycle_count, 0u);
    psx_cyc_charge(7);  // reaches the limit: all 10 cycles are folded and serviced
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 10u);
    EXPECT_EQ(steps_of("cdrom_advance"), (Steps{9, 1}));
}

TEST_F(SchedulerTest, BatchLimitIs64FarFromTheDeadlineAnd1AtIt) {
    fake_disc().cdrom_cycles_to_irq = 100;
    psx_devices_mmio_sync();
    psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch_limit, 64u);
    psx_cyc_charge(62);
    EXPECT_EQ(g_psx_cyc_batch, 63u);
    psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 64u);

    psx_cycle_count = psx_next_service_cycle;  // deadline reached, devices not yet stepped
    spy_clear();
    psx_cyc_charge(2);
    EXPECT_EQ(g_psx_cyc_batch_limit, 1u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_FALSE(steps_of("cdrom_advance").empty());
}

TEST_F(SchedulerTest, BatchInsideGeneratedFunctionsIsUnboundedUntilTheOutermostExit) {
    g_psx_cyc_bb_defer = 2;
    for (int i = 0; i < 1000; i++) psx_cyc_step(&ctx, 0);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 1000u);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_bb_defer, 1);
    EXPECT_EQ(g_psx_cyc_batch, 1000u);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 1000u);

    // A negative count is left alone and nothing is flushed.
    g_psx_cyc_bb_defer = -1;
    psx_cyc_charge(5);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_bb_defer, -1);
    EXPECT_EQ(g_psx_cyc_batch, 5u);
}

// The interpreter's inline charge leaves the clock, the batch, its bound, a
// local counter and the device steps exactly as the general charge does, in
// every state the charge can meet.
TEST_F(SchedulerTest, TheInterpreterChargeMatchesTheGeneralCharge) {
    struct State {
        const char* name;
        uint32_t cdrom_due;  // cycles to the drive's event (0 = none)
        uint64_t clock_past_deadline;
        int32_t defer;
        bool local, service;
        uint32_t batch;
    };
    const State states[] = {
        {"far deadline", 0, 0, 0, false, false, 0},
        {"near deadline", 10, 0, 0, false, false, 0},
        {"deadline passed", 10, 5, 0, false, false, 0},
        {"generated function", 10, 0, 1, false, false, 0},
        {"local counter", 10, 0, 0, true, false, 0},
        {"device service", 10, 0, 0, false, true, 0},
        {"batch about to carry", 0, 0, 1, false, false, 0xFFFFFFF0u},
    };
    const uint32_t charges[] = {1, 5, 7, 1, 62, 3, 0x20, 1};
    for (const State& st : states) {
        ChargeResult results[2];
        for (int which = 0; which < 2; which++) {
            SetUp();
            uint32_t local = 0;
            fake_disc().cdrom_cycles_to_irq = st.cdrom_due ? st.cdrom_due : FAKE_NO_EVENT;
            psx_devices_mmio_sync();
            if (st.clock_past_deadline) psx_cycle_count = psx_next_service_cycle + st.clock_past_deadline;
            g_psx_cyc_bb_defer = st.defer;
            g_psx_cyc_batch = st.batch;
            if (st.local) g_psx_cyc_local_acc = &local;
            psx_in_device_service = st.service ? 1 : 0;
            psx_cyc_unusual_update();
            spy_clear();
            for (uint32_t n : charges) {
                if (which)
                    psx_cyc_charge_outside(n);
                else
                    psx_cyc_charge(n);
            }
            results[which] = charge_result(local);
            psx_in_device_service = 0;
            g_psx_cyc_local_acc = nullptr;
            psx_cyc_unusual_update();
            g_psx_cyc_bb_defer = 0;
        }
        expect_same_charges(results[1], results[0], st.name);
    }
}

// The load-delay step and the flush in the order they are defined in, every
// charge through the general charge: what generated code's folded forms must
// match in every charging state.
void step_in_order(CPUState* c, uint32_t mask) {
    uint8_t* slot = &c->ld_stall[c->ld_timed_reg];
    if (*slot)
        --*slot;
    else
        psx_cyc_charge_general(1);
    for (uint32_t r = 1; r < 32; r++)
        if (mask >> r & 1) c->ld_stall[r] = 0;
    const uint8_t d = c->ld_pending_reg;
    c->ld_stall[d] = (uint8_t)c->ld_pending_lat;
    c->ld_timed_reg |= d & 31;
    c->ld_last_reg = d;
    c->ld_pending_reg = PSX_LD_NO_REG;
}

void flush_in_order() {
    if (uint32_t* acc = g_psx_cyc_local_acc; acc && *acc) {
        const uint32_t v = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_cyc_unusual_update();
        psx_advance_cycles(v);
        g_psx_cyc_local_acc = acc;
        psx_cyc_unusual_update();
    }
    if (const uint32_t b = g_psx_cyc_batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cyc_clock_add(b);
    }
}

// The charging states generated code can meet; the last one's batch is one
// the test picks just below a carry.
struct ChargingState {
    const char* name;
    int32_t defer;
    bool local, service, conservative, replay, near_carry;
};
const ChargingState k_charging_states[] = {
    {"generated function", 1, false, false, false, false, false},
    {"outside functions", 0, false, false, false, false, false},
    {"local counter", 1, true, false, false, false, false},
    {"device service", 1, false, true, false, false, false},
    {"conservative stepping", 1, false, false, true, false, false},
    {"load/store replay", 1, false, false, false, true, false},
    {"batch about to carry", 1, false, false, false, false, true},
};

// Puts the clock in st, with a drive event 6 cycles ahead and a shadow of r3
// running for 2 more instructions.
void enter_charging_state(CPUState* c, const ChargingState& st, uint32_t* local, uint32_t carry_batch) {
    fake_disc().cdrom_cycles_to_irq = 6;
    psx_devices_mmio_sync();
    c->ld_timed_reg = 3;
    c->ld_stall[3] = 2;
    g_psx_cyc_bb_defer = st.defer;
    g_psx_cyc_batch = st.near_carry ? carry_batch : 0;
    if (st.local) g_psx_cyc_local_acc = local;
    psx_in_device_service = st.service ? 1 : 0;
    g_event_step_conservative = st.conservative ? 1 : 0;
    g_ls_replay_active = st.replay ? 1 : 0;
    psx_cyc_unusual_update();
    spy_clear();
}

void leave_charging_state() {
    psx_in_device_service = 0;
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_cyc_unusual_update();
    g_psx_cyc_bb_defer = 0;
}

TEST_F(SchedulerTest, GeneratedStepsAndFlushMatchTheChargesInOrder) {
    // A load pending into r7 under the shadow of r3, then steps that name,
    // skip and outlast the shadows.
    const uint32_t masks[] = {1u << 9, 1u << 8, 1u << 7 | 1, 0, 1u << 3, 0x80000001u, 0, 0, 0, 0, 0, 0};
    for (const ChargingState& st : k_charging_states) {
        ChargeResult results[2];
        uint8_t ld[2][40];  // the load-delay members, ld_stall to ld_pending_lat
        for (int which = 0; which < 2; which++) {
            SetUp();
            uint32_t local = 0;
            ctx.ld_pending_reg = 7;
            ctx.ld_pending_lat = 5;
            enter_charging_state(&ctx, st, &local, 0xFFFFFFFEu);
            for (uint32_t m : masks) {
                if (which)
                    step_in_order(&ctx, m);
                else
                    psx_cyc_step(&ctx, m);
            }
            if (which)
                flush_in_order();
            else
                psx_cyc_batch_flush();
            results[which] = charge_result(local);
            std::memcpy(ld[which], ctx.ld_stall, sizeof ld[which]);
            leave_charging_state();
        }
        expect_same_charges(results[1], results[0], st.name);
        EXPECT_EQ(std::memcmp(ld[1], ld[0], sizeof ld[0]), 0) << st.name;
    }
}

// A RAM word load in the order it is defined in, every charge through the
// general charge.
void word_load_in_order(CPUState* c, uint32_t dest, uint32_t mask) {
    uint8_t* slot = &c->ld_stall[c->ld_timed_reg];
    if (*slot)
        --*slot;
    else
        psx_cyc_charge_general(1);
    if (mask == 0) c->ld_stall[PSX_LD_NO_REG] = 0;
    for (uint32_t r = 0; r < 32; r++)
        if (mask >> r & 1) c->ld_stall[r] = 0;
    uint32_t p = c->ld_pending_reg;
    if (p == dest) p = 0;
    c->ld_stall[p] = (uint8_t)c->ld_pending_lat;
    c->ld_last_reg = (uint8_t)p;
    c->ld_pending_reg = PSX_LD_NO_REG;
    c->ld_stall[(p & 31) | c->ld_timed_reg] = 0;
    c->ld_timed_reg = 0;
    c->ld_pending_lat = 5;
    psx_cyc_charge_general(p == PSX_LD_NO_REG ? 7 : 5);
    c->ld_pending_reg = (uint8_t)dest;
}

// Generated code's inline RAM loads (word, halfword and byte) against the
// loads in order (the byte load's own out-of-line routine for bytes): the same
// charges, load-delay members and values in every charging state, including a
// batch one load away from carrying.
TEST_F(SchedulerTest, GeneratedLoadsMatchTheLoadsInOrder) {
    struct Op {
        char kind;  // s step, w word, h halfword, b byte
        uint32_t dest, mask;
    };
    // Back-to-back loads (the second into the first's register), a load in a
    // shadow, a step naming the shadowed register, and loads after a quiet run.
    const Op ops[] = {{'w', 7, 1u << 9}, {'w', 7, 1u << 8}, {'s', 0, 1u << 3}, {'b', 4, 1u << 9}, {'s', 0, 0},
                      {'h', 5, 0},       {'s', 0, 1u << 5}, {'s', 0, 0},       {'b', 6, 0},       {'b', 2, 1u << 6},
                      {'s', 0, 0},       {'s', 0, 0},       {'s', 0, 0},       {'w', 3, 1u << 29}, {'s', 0, 1}};
    uint8_t* ram = g_psx_ram;
    for (uint32_t i = 0; i < 64; i++) ram[0x2000 + i] = (uint8_t)(0x11 * i + 3);
    for (const ChargingState& st : k_charging_states) {
        ChargeResult results[2];
        uint8_t ld[2][40];
        uint32_t values[2] = {0, 0};
        for (int which = 0; which < 2; which++) {
            SetUp();
            uint32_t local = 0;
            enter_charging_state(&ctx, st, &local, 0xFFFFFFF6u);  // a load from carrying
            uint32_t at = 0x80002000u;
            for (const Op& op : ops) {
                uint32_t v = 0;
                if (op.kind == 's') {
                    if (which)
                        step_in_order(&ctx, op.mask);
                    else
                        psx_cyc_step(&ctx, op.mask);
                } else if (op.kind == 'b') {
                    v = which ? psx_cyc_load_byte(&ctx, at + 1, op.dest, op.mask)
                              : psx_cyc_load_byte_inline(&ctx, at + 1, op.dest, op.mask);
                } else if (which) {
                    word_load_in_order(&ctx, op.dest, op.mask);
                    v = op.kind == 'w' ? ram[at & 0x1FFFFF] | (uint32_t)ram[(at & 0x1FFFFF) + 1] << 8 |
                                             (uint32_t)ram[(at & 0x1FFFFF) + 2] << 16 |
                                             (uint32_t)ram[(at & 0x1FFFFF) + 3] << 24
                                       : ram[at & 0x1FFFFF] | (uint32_t)ram[(at & 0x1FFFFF) + 1] << 8;
                } else {
                    v = op.kind == 'w' ? psx_cyc_load_word(&ctx, at, op.dest, op.mask)
                                       : psx_cyc_load_half(&ctx, at, op.dest, op.mask);
                }
                values[which] = values[which] * 31 + v;
                at += 4;
            }
            results[which] = charge_result(local);
            std::memcpy(ld[which], ctx.ld_stall, sizeof ld[which]);
            leave_charging_state();
        }
        expect_same_charges(results[1], results[0], st.name);
        EXPECT_EQ(std::memcmp(ld[1], ld[0], sizeof ld[0]), 0) << st.name;
        EXPECT_EQ(values[1], values[0]) << st.name;
    }
}

TEST_F(SchedulerTest, LocalCounterFoldsWhenItWouldPassItsBound) {
    uint32_t local = 0x0FFFFFFF;
    g_psx_cyc_local_acc = &local;
    psx_cyc_unusual_update();
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 0x0FFFFFFFu);
    EXPECT_EQ(local, 1u);
    EXPECT_EQ(g_psx_cyc_local_acc, &local);
    psx_cyc_charge(4);
    EXPECT_EQ(local, 5u);
    EXPECT_EQ(psx_get_cycle_count(), 0x0FFFFFFFu + 5u);
}

TEST_F(SchedulerTest, BatchCarryChargesWithoutLosingCycles) {
    g_psx_cyc_bb_defer = 1;
    g_psx_cyc_batch = 0xFFFFFFF0u;
    psx_cyc_charge(0x20);
    EXPECT_EQ(psx_cycle_count, 0xFFFFFFF0ull + 0x20);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(SchedulerTest, ChargesDuringLoadStoreReplayAreDroppedUnlessACycleReplayRuns) {
    psx_advance_cycles(100);
    EXPECT_EQ(psx_cycle_replay_begin(5000), 0);  // only during a load/store replay
    g_ls_replay_active = 1;
    psx_cyc_unusual_update();
    spy_clear();
    psx_cyc_charge(10);
    psx_advance_cycles_slow(10);
    EXPECT_EQ(psx_cycle_count, 100u);

    EXPECT_EQ(psx_cycle_replay_begin(5000), 1);
    EXPECT_EQ(psx_cycle_replay_begin(6000), 0);
    psx_cyc_charge(10);
    psx_advance_cycles_slow(7);
    EXPECT_EQ(psx_cycle_count, 5017u);
    EXPECT_EQ(psx_cycle_replay_end(), 5017u);
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_TRUE(steps_of("cdrom_advance").empty());  // no device moves during a replay
    EXPECT_EQ(psx_cycle_replay_end(), 100u);
}

TEST_F(SchedulerTest, ConservativeSteppingStepsEveryCycle) {
    g_event_step_conservative = 1;
    psx_cyc_unusual_update();
    psx_advance_cycles(1);
    spy_clear();
    psx_cyc_charge(4);
    EXPECT_EQ(psx_cycle_count, 5u);
    EXPECT_EQ(steps_of("cdrom_advance"), (Steps{1, 1, 1, 1}));
    EXPECT_EQ(psx_devices_synced_cycle(), 5u);
    EXPECT_EQ(psx_next_service_cycle, 0u);

    spy_clear();
    psx_devices_mmio_sync();  // already synced: nothing stepped
    EXPECT_TRUE(steps_of("cdrom_advance").empty());
    psx_advance_cycles_slow(0);
    EXPECT_EQ(psx_cycle_count, 5u);
}

TEST_F(SchedulerTest, ChargesDuringADeviceServiceOnlyAddToTheClock) {
    psx_advance_cycles(1);
    spy_clear();
    psx_in_device_service = 1;  // as when a device step charges or touches a port
    psx_cyc_unusual_update();
    psx_cycle_count = psx_next_service_cycle + 100;
    psx_cyc_charge(5);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    psx_advance_cycles(5);
    EXPECT_EQ(psx_devices_service_to_now(), psx_cycle_count);
    psx_devices_mmio_sync();
    g_event_step_conservative = 1;
    psx_cyc_unusual_update();
    psx_advance_cycles_slow(3);
    psx_cyc_charge(2);
    EXPECT_TRUE(steps_of("cdrom_advance").empty());
    EXPECT_EQ(psx_cycle_count, psx_next_service_cycle + 115);
    psx_in_device_service = 0;
    psx_cyc_unusual_update();
}

TEST_F(SchedulerTest, ResetForBootZeroesTheClock) {
    uint32_t local = 9;
    psx_advance_cycles(500);
    g_psx_cyc_bb_defer = 3;
    psx_cyc_charge(5);
    g_psx_cyc_local_acc = &local;
    psx_cyc_unusual_update();
    psx_cycles_reset_for_boot();
    EXPECT_EQ(psx_get_cycle_count(), 0u);
    EXPECT_EQ(local, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 0u);
}

TEST_F(SchedulerTest, ResyncAfterRestoreRebasesDevicesAndInterlocks) {
    uint32_t local = 9;
    g_psx_cyc_local_acc = &local;
    psx_cyc_unusual_update();
    g_psx_cyc_batch = 12;
    psx_cycle_count = 1000000;  // the clock as the state loader restored it
    ctx.muldiv_ready_cycle = 2000000;
    ctx.gte_ready_cycle = 2000000;
    ctx.ld_stall[7] = 4;
    ctx.ld_timed_reg = 7;
    ctx.ld_pending_reg = 3;
    ctx.ld_pending_lat = 5;
    psx_cycles_resync_after_restore(&ctx);
    EXPECT_EQ(psx_get_cycle_count(), 1000000u);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
    EXPECT_EQ(psx_devices_synced_cycle(), 1000000u);
    EXPECT_EQ(ctx.ld_stall[7], 0);
    EXPECT_EQ(ctx.ld_timed_reg, 0);
    EXPECT_EQ(ctx.ld_last_reg, PSX_LD_NO_REG);
    EXPECT_EQ(ctx.ld_pending_reg, PSX_LD_NO_REG);
    EXPECT_EQ(ctx.ld_pending_lat, 0u);
    EXPECT_EQ(cost([&] {
                  psx_muldiv_stall(&ctx);
                  psx_gte_stall(&ctx);
              }),
              0u);
    // The restored cycle is not replayed to the devices.
    spy_clear();
    psx_advance_cycles(2);
    EXPECT_EQ(steps_of("cdrom_advance"), Steps{2});
    psx_cycles_resync_after_restore(nullptr);
}

TEST_F(SchedulerTest, PostLoadDiagnosticsCountServices) {
    g_plp_cycle_diag = 1;
    psx_advance_cycles(1);
    psx_devices_mmio_sync();
    psx_advance_cycles(1);
    psx_devices_mmio_sync();
    EXPECT_EQ(g_plp_svc_calls, 2u);
    g_plp_cycle_diag = 0;
}

uint32_t next_random(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

TEST_F(SchedulerTest, NoCycleIsSkippedOrSteppedTwiceAndEveryEventLandsOnASingleCycleStep) {
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; i++) {
        if (fake_disc().cdrom_cycles_to_irq == FAKE_NO_EVENT) fake_disc().cdrom_cycles_to_irq = 1 + next_random(seed) % 700;
        if (fake_devices().sio_cycles_to_irq == FAKE_NO_EVENT)
            fake_devices().sio_cycles_to_irq = 1 + next_random(seed) % 90;
        uint32_t r = next_random(seed);
        uint32_t n = r % 200;
        switch (r % 5) {
        case 0: psx_cyc_charge(n); break;
        case 1: psx_advance_cycles(n); break;
        case 2: psx_devices_mmio_sync(); break;
        case 3:
            g_psx_cyc_bb_defer = 1;
            for (uint32_t k = 0; k < n; k++) psx_cyc_step(&ctx, 0);
            psx_cyc_bb_defer_end();
            break;
        case 4: psx_advance_cycles(n * 150); break;
        }
    }
    psx_devices_mmio_sync();

    uint64_t cd_total = 0, sio_total = 0;
    uint64_t last_cd_step = 0, last_sio_step = 0;
    size_t cd_events = 0;
    for (const SpyCall& c : spy_log()) {
        if (c.fn == "cdrom_advance") cd_total += (last_cd_step = c.a[0]);
        if (c.fn == "sio_advance") sio_total += (last_sio_step = c.a[0]);
        if (c.fn == "device_trace_note" && c.a[0] == PSX_IRQ_CDROM) {
            EXPECT_EQ(last_cd_step, 1u);
            cd_events++;
        }
        if (c.fn == "device_trace_note" && c.a[0] == PSX_IRQ_SIO) {
            EXPECT_EQ(last_sio_step, 1u);
        }
    }
    EXPECT_GT(cd_events, 50u);
    EXPECT_EQ(cd_total, psx_cycle_count);
    EXPECT_EQ(sio_total, psx_cycle_count);
    EXPECT_EQ(psx_devices_synced_cycle(), psx_cycle_count);
}

TEST_F(SchedulerTest, WatchdogAndPcSampleHooksRunAtTheirPeriods) {
    psx_advance_cycles(1);
    EXPECT_EQ(spy_count("starvation_watchdog_check"), 1u);
    EXPECT_EQ(spy_count("starvation_ring_pc_sample"), 1u);
    for (int i = 0; i < 3; i++) psx_advance_cycles(16384);  // up to 49,153: not due yet
    EXPECT_EQ(spy_count("starvation_watchdog_check"), 1u);
    psx_advance_cycles(16384);
    EXPECT_EQ(spy_count("starvation_watchdog_check"), 2u);
    EXPECT_EQ(spy_count("starvation_ring_pc_sample"), 1u);
}

TEST(ConservativeSwitch, OffUnlessTheValueBeginsWith1) {
    g_event_step_conservative = 1;
    psx_cyc_unusual_update();
    psx_event_step_conservative_env_init();
    EXPECT_EQ(g_event_step_conservative, 0);
}

TEST(ConservativeSwitchEnv, OnWhenSetTo1) {
    psx_event_step_conservative_env_init();
    EXPECT_EQ(g_event_step_conservative, 1);
}

}  // namespace
