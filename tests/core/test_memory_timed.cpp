// Timed loads: the wait-state table, the load-delay bookkeeping and its switches.
#include "core/dma.h"
#include "core/memory.h"
#include "core/memory_timed.h"
#include "core/psx_inline.h"
#include "tests/core/clock_fixture.h"

namespace {

// One address with the wait states expected for each kind of access. In the table lwc2 is one less
// than word, except on the scratchpad, where both are 0.
struct WaitCase {
    uint32_t addr;
    uint32_t word, half, byte, lwc2;
};

TEST(LoadWaitStates, TableByRegionAndPort) {
    const WaitCase cases[] = {
        {0x1F800000, 0, 0, 0, 0},   {0x9F8003FC, 0, 0, 0, 0},    // scratchpad, any segment
        {0x80010000, 5, 5, 5, 4},   {0x001FFFFC, 5, 5, 5, 4},    // RAM
        {0xBF801C00, 38, 18, 18, 37}, {0x1F801FFE, 38, 18, 18, 37},  // SPU
        {0x1F801800, 26, 14, 8, 25}, {0x1F80180F, 26, 14, 8, 25},  // CD-ROM
        {0x1F801810, 3, 3, 3, 2},   {0x1F801824, 3, 3, 3, 2},    // GPU, MDEC
        {0x1F801000, 3, 3, 3, 2},   {0x1F801044, 3, 3, 3, 2},    // memory control, serial port
        {0x1F801070, 3, 3, 3, 2},   {0x1F801100, 3, 3, 3, 2},    // interrupts, timers
        {0x1F801024, 2, 2, 2, 1},   {0x1F802000, 2, 2, 2, 1},    // other I/O
        {0x1F80113F, 3, 3, 3, 2},   {0x1F801140, 2, 2, 2, 1},    // either side of a port's end
        {0x1F801818, 2, 2, 2, 1},   {0x1F802FFF, 2, 2, 2, 1},
        {0xBFC00000, 2, 2, 2, 1},   {0x1F000000, 2, 2, 2, 1},    // BIOS, expansion 1
        {0x1F803000, 2, 2, 2, 1},   {0xFFFE0130, 2, 2, 2, 1},    // above I/O, KSEG2
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr);
        EXPECT_EQ(psx_load_wait_states(c.addr, PSX_LOAD_WORD), c.word);
        EXPECT_EQ(psx_load_wait_states(c.addr, PSX_LOAD_HALF), c.half);
        EXPECT_EQ(psx_load_wait_states(c.addr, PSX_LOAD_BYTE), c.byte);
        EXPECT_EQ(psx_load_wait_states(c.addr, PSX_LOAD_LWC2), c.lwc2);
    }
}

class TimedLoadTest : public ClockTest {};

TEST_F(TimedLoadTest, RamLoadCostsMoreWhenNoLoadWasPending) {
    // The cost is 1 issue cycle, 5 RAM wait states and 2 more because no load was pending. The
    // load then leaves r5 pending with latency 5.
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx, 0x80001000, 5, 1u << 4); }), 1u + 5u + 2u);
    EXPECT_EQ(ctx.ld_pending_reg, 5);
    EXPECT_EQ(ctx.ld_pending_lat, 5u);
    // With r5 still pending the 2 extra cycles are not charged, so this load costs 6 instead of 8.
    // It also moves r5 from pending to ld_last_reg.
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx, 0x80001004, 6, 1u << 4); }), 1u + 5u);
    EXPECT_EQ(ctx.ld_last_reg, 5);
}

TEST_F(TimedLoadTest, IoLoadsChargeTheirPortWaitStates) {
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx, 0x1F801C00, 2, 0); }), 38u + 2u + 1u);
    ctx = CPUState{};
    // The 2 extra cycles depend on this marker, so it is set again before each load. Otherwise the
    // previous load's r2 would count as pending and the sum would be 2 short.
    ctx.ld_pending_reg = PSX_LD_NO_REG;
    EXPECT_EQ(cost([&] { psx_cyc_load_byte(&ctx, 0x1F801800, 2, 0); }), 8u + 2u + 1u);
    ctx.ld_pending_reg = PSX_LD_NO_REG;
    EXPECT_EQ(cost([&] { psx_cyc_load_half_slow(&ctx, 0x1F801C04, 2, 0); }), 18u + 2u + 1u);
}

TEST_F(TimedLoadTest, ScratchpadLoadChargesOnlyItsIssueCycle) {
    // No load is pending here either, yet the scratchpad adds neither wait states nor the 2 extra
    // cycles. The load still becomes pending, with latency 0.
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx, 0x1F800010, 3, 0); }), 1u);
    EXPECT_EQ(ctx.ld_pending_lat, 0u);
    EXPECT_EQ(ctx.ld_pending_reg, 3);
}

TEST_F(TimedLoadTest, LoadInsideAShadowIssuesForFree) {
    // A shadow of r9 with 2 instructions left is running. The issue uses up one of those instead
    // of charging a cycle, so the load costs 7 rather than 8.
    ctx.ld_timed_reg = 9;
    ctx.ld_stall[9] = 2;
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx, 0x80000000, 3, 0); }), 5u + 2u);
    // The load ended the running shadow.
    EXPECT_EQ(ctx.ld_stall[9], 0);
    EXPECT_EQ(ctx.ld_timed_reg, 0);
}

TEST_F(TimedLoadTest, LoadIntoThePendingRegisterCancelsThePendingShadow) {
    // The pending load targets the same register as the new one, so register 0 takes its place in
    // the bookkeeping. It still counts as a pending load, which is why the 2 extra cycles are
    // missing from the cost.
    ctx.ld_pending_reg = 5;
    ctx.ld_pending_lat = 5;
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx, 0x80000000, 5, 0); }), 1u + 5u);
    EXPECT_EQ(ctx.ld_last_reg, 0);
    EXPECT_EQ(ctx.ld_stall[0], 0);  // written with the latency, then cleared
    EXPECT_EQ(ctx.ld_stall[5], 0);
}

TEST_F(TimedLoadTest, ReadsEndShadowsOfTheBaseRegister) {
    ctx.ld_stall[4] = 3;
    // The last argument is a bit mask of the registers the instruction reads. Bit 4 names r4, the
    // base, and ends its shadow even though the load itself costs no wait states.
    psx_cyc_load_word_slow(&ctx, 0x1F800000, 5, (1u << 4) | 1u);
    EXPECT_EQ(ctx.ld_stall[4], 0);
}

TEST_F(TimedLoadTest, TimingOnlyLoadChargesLikeAWordLoad) {
    EXPECT_EQ(cost([&] { psx_cyc_load_word_timing_only(&ctx, 0x80001000, 5, 0); }), 8u);
    EXPECT_EQ(ctx.ld_pending_reg, 5);
}

TEST_F(TimedLoadTest, Lwc2DropsAPendingLoadAndLeavesNoRegisterPending) {
    // Two loads are in flight: r7 pending and r3 with a running shadow. LWC2 must end the shadow
    // of r3 and drop r7 without ever starting a shadow for it, so both stall slots read 0
    // afterwards.
    ctx.ld_pending_reg = 7;
    ctx.ld_pending_lat = 5;
    ctx.ld_timed_reg = 3;
    ctx.ld_stall[3] = 4;
    ctx.ld_last_reg = 32;
    // LWC2 has no issue cycle. Its 2 extra cycles depend on ld_last_reg being 32, not on the
    // pending register, so with ld_last_reg at 5 the SPU read below costs a bare 37.
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&ctx, 0x80002000); }), 4u + 2u);
    EXPECT_EQ(ctx.ld_stall[3], 0);
    EXPECT_EQ(ctx.ld_stall[7], 0);
    EXPECT_EQ(ctx.ld_pending_reg, PSX_LD_NO_REG);
    EXPECT_EQ(ctx.ld_pending_lat, 4u);
    EXPECT_EQ(ctx.ld_last_reg, 32);  // LWC2 does not change it
    ctx.ld_last_reg = 5;
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&ctx, 0x1F801C00); }), 37u);
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&ctx, 0x1F800000); }), 0u);
    EXPECT_EQ(ctx.ld_pending_lat, 0u);
}

TEST_F(TimedLoadTest, RamLoadsReadGuestRam) {
    uint8_t* ram = g_psx_ram;
    // Guest memory is little-endian, so these bytes form the word 0x12345678, the halfword at +2
    // is 0x1234 and the byte at +1 is 0x56. The reads use three address segments that reach the
    // same RAM offset.
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12};
    std::memcpy(ram + 0x3000, bytes, 4);
    EXPECT_EQ(psx_cyc_load_word_slow(&ctx, 0x80003000, 1, 0), 0x12345678u);
    EXPECT_EQ(psx_cyc_load_half_slow(&ctx, 0xA0003002, 1, 0), 0x1234u);
    EXPECT_EQ(psx_cyc_load_byte(&ctx, 0x00003001, 1, 0), 0x56u);
    EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0x80003000), 0x12345678u);
    // While DMA runs, the byte load goes through the bus and still sees RAM.
    g_dma_exec_depth = 1;
    EXPECT_EQ(psx_cyc_load_byte(&ctx, 0x80003003, 1, 0), 0x12u);
    // The depth is a global, so it goes back to 0 before the test ends.
    g_dma_exec_depth = 0;
}

TEST_F(TimedLoadTest, Lwc2AtTheLastRamWordStaysInsideRam) {
    // Offset 0x1FFFFC starts the last word of the 2 MiB RAM. Only its lowest byte is set here,
    // hence the 0xFF mask on the result.
    g_psx_ram[0x1FFFFC] = 0xAB;
    EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0x801FFFFC) & 0xFF, 0xABu);
}

TEST(LoadDelaySwitch, OnByDefault) { EXPECT_EQ(psx_load_delay_enabled(), 1); }

// Adds nothing to ClockTest. The separate suite name matters because these tests expect load delay
// to be off already, so they cannot pass under the same setting as LoadDelaySwitch above.
class TimedLoadNoDelayEnv : public ClockTest {};

TEST_F(TimedLoadNoDelayEnv, LoadsChargeNothingButLwc2StillCharges) {
    EXPECT_EQ(psx_load_delay_enabled(), 0);
    EXPECT_EQ(cost([&] {
                  psx_cyc_load_word_slow(&ctx, 0x80001000, 5, 0);
                  psx_cyc_load_byte(&ctx, 0x1F801800, 5, 0);
                  psx_cyc_load_word_timing_only(&ctx, 0x80001000, 5, 0);
                  psx_cyc_load_word(&ctx, 0x80001000, 5, 0);
                  psx_cyc_load_half(&ctx, 0x80001000, 5, 0);
                  psx_cyc_load_byte_inline(&ctx, 0x80001000, 5, 0);
              }),
              0u);
    // With the delay off the loads skip the bookkeeping as well as the charge, so no register was
    // left pending.
    EXPECT_EQ(ctx.ld_pending_reg, PSX_LD_NO_REG);
    ctx.ld_last_reg = 32;
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&ctx, 0x80001000); }), 4u + 2u);
}

class TimedLoadNoMmioWaitEnv : public ClockTest {};

TEST_F(TimedLoadNoMmioWaitEnv, EveryIoPortCostsTwo) {
    // The SPU word load drops from 38 wait states to 2, while the 2 extra cycles and the issue
    // cycle remain. RAM keeps its 5.
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx, 0x1F801C00, 2, 0); }), 2u + 2u + 1u);
    EXPECT_EQ(psx_load_wait_states(0x1F801800, PSX_LOAD_BYTE), 2u);
    EXPECT_EQ(psx_load_wait_states(0x1F801800, PSX_LOAD_LWC2), 1u);
    EXPECT_EQ(psx_load_wait_states(0x80000000, PSX_LOAD_WORD), 5u);
}

class TimedLoadPollProofEnv : public ClockTest {};

TEST_F(TimedLoadPollProofEnv, ExtraCyclesOnRamLoadsOnly) {
    // The final 3 cycles are what this setting adds to a RAM load. The next load finds r5 pending,
    // so it loses the 2 extra cycles but keeps the 3.
    EXPECT_EQ(cost([&] { psx_cyc_load_byte(&ctx, 0x80000000, 5, 0); }), 1u + 5u + 2u + 3u);
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&ctx, 0x80000000, 6, 0); }), 1u + 5u + 3u);
    ctx.ld_last_reg = 1;
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&ctx, 0x80000000); }), 4u + 3u);
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&ctx, 0x1F801810); }), 2u);
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&ctx, 0xBFC00000); }), 1u);
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&ctx, 0x1F800000); }), 0u);
    // The RAM fast path of generated code never adds them; its inline byte
    // load adds them as the timed path does.
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x80000000, 7, 0); }), 1u + 5u + 2u);
    // A fresh context removes the pending r7, so the inline byte load pays the full 1 + 5 + 2
    // before the 3 are added.
    ctx = CPUState{};
    ctx.ld_pending_reg = PSX_LD_NO_REG;
    EXPECT_EQ(cost([&] { psx_cyc_load_byte_inline(&ctx, 0x80000000, 8, 0); }), 1u + 5u + 2u + 3u);

    // Not during a replay: the cycle replay clock shows what was charged.
    psx_cyc_batch_flush();
    g_ls_replay_active = 1;
    psx_cyc_unusual_update();
    // Beginning succeeds only while g_ls_replay_active is set. The replay clock starts at 0, so
    // the value returned at the end is the sum charged: 4 for the LWC2, without the 3.
    ASSERT_EQ(psx_cycle_replay_begin(0), 1);
    ctx.ld_last_reg = 1;
    psx_cyc_lwc2_read(&ctx, 0x80000000);
    EXPECT_EQ(psx_cycle_replay_end(), 4u);
    g_ls_replay_active = 0;
    psx_cyc_unusual_update();
}

}  // namespace
