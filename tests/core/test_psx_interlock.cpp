// Multiply/divide and GTE interlocks.
#include "core/psx_inline.h"
#include "core/psx_interlock.h"
#include "tests/core/clock_fixture.h"

namespace {

// Checks how long an instruction must wait for a multiply, divide or GTE result. The latency
// functions give a duration, the set calls turn it into an absolute ready cycle on the clock, and
// the stall and read calls charge whatever is left of it. Cycles spent in between therefore
// shorten the wait, including those still pending in the batch. The interlock tests also check the
// side effects of waiting: load shadows run down, and a GTE read becomes a pending load.
TEST(MultLatency, ByOperandMagnitude) {
    EXPECT_EQ(psx_mult_latency_s(2047), 7);
    EXPECT_EQ(psx_mult_latency_s(2048), 10);
    EXPECT_EQ(psx_mult_latency_s(-2048), 7);
    EXPECT_EQ(psx_mult_latency_s(-2049), 10);
    EXPECT_EQ(psx_mult_latency_s(0xFFFFF), 10);
    EXPECT_EQ(psx_mult_latency_s(0x100000), 14);
    EXPECT_EQ(psx_mult_latency_s(INT32_MIN), 14);
    // Read as unsigned this is the largest operand and takes the longest time; the same bits read
    // as signed would be -1, a small magnitude.
    EXPECT_EQ(psx_mult_latency_u(0xFFFFFFFF), 14);
    EXPECT_EQ(psx_mult_latency_u(0), 7);
    EXPECT_EQ(psx_mult_latency_u(0x800), 10);
}

TEST(GteLatency, ByCommandNumber) {
    EXPECT_EQ(psx_gte_cmd_latency(0x0180001), 14);  // RTPS, upper bits ignored
    EXPECT_EQ(psx_gte_cmd_latency(0x30), 22);       // RTPT
    EXPECT_EQ(psx_gte_cmd_latency(0x16), 43);       // NCDT
    EXPECT_EQ(psx_gte_cmd_latency(0x3F), 38);       // NCCT
    EXPECT_EQ(psx_gte_cmd_latency(0x02), 0);
}

class InterlockTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        // Starts the clock away from zero, so an absolute ready cycle such as c + 14 cannot be
        // confused with a bare latency of 14.
        psx_advance_cycles(1000);
    }
};

TEST_F(InterlockTest, MfloWaitsForTheRestOfTheMultiply) {
    const uint64_t c = psx_cycle_count;
    psx_muldiv_set(&ctx, 10);
    psx_advance_cycles(4);
    EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx); }), 6u);
    EXPECT_EQ(psx_cycle_count, c + 10);
    EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx); }), 0u);
}

// With 37 - 36 = 1 cycle left the read goes through free, and the ready cycle is pulled back to
// the present so that nothing remains to wait for.
TEST_F(InterlockTest, OneRemainingCycleIsNotCharged) {
    psx_muldiv_set(&ctx, 37);
    psx_advance_cycles(36);
    EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx); }), 0u);
    EXPECT_EQ(ctx.muldiv_ready_cycle, psx_cycle_count);
}

TEST_F(InterlockTest, WaitRunsDownALoadShadowAndFoldsTheBatch) {
    psx_muldiv_set(&ctx, 14);
    ctx.ld_timed_reg = 4;
    ctx.ld_stall[4] = 5;
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(3);  // pending in the batch, and part of the multiply's time
    const uint64_t c = psx_cycle_count;
    // The 3 pending cycles are folded first and count towards the 14, leaving a wait of 11. That
    // outlasts the shadow of 5, which stops at 0 rather than going below it.
    psx_muldiv_stall(&ctx);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, c + 14);
    EXPECT_EQ(ctx.ld_stall[4], 0);
    g_psx_cyc_bb_defer = 0;

    psx_muldiv_set(&ctx, 7);
    ctx.ld_stall[4] = 9;
    psx_muldiv_stall(&ctx);
    // A wait shorter than the shadow only takes its own length off: 9 - 7 = 2.
    EXPECT_EQ(ctx.ld_stall[4], 2);
}

// Generated code folds its charges at block ends, the interpreter every few
// dozen cycles: the instructions between a multiply or a GTE command and the
// read of its result shorten the wait alike, folded or still pending.
TEST_F(InterlockTest, WaitsCountTheCyclesBetweenWhetherFoldedOrPending) {
    struct Case {
        const char* unit;
        void (*start)(CPUState*);
        void (*use)(CPUState*);
        uint32_t latency;
    } cases[] = {
        {"multiply", [](CPUState* c) { psx_muldiv_set(c, 14); }, [](CPUState* c) { psx_muldiv_stall(c); }, 14},
        {"GTE stall", [](CPUState* c) { psx_gte_set(c, 22); }, [](CPUState* c) { psx_gte_stall(c); }, 22},
        {"GTE read", [](CPUState* c) { psx_gte_set(c, 22); }, [](CPUState* c) { psx_gte_read(c, 5); }, 22},
    };
    for (const Case& k : cases) {
        for (int folded = 0; folded < 2; ++folded) {
            g_psx_cyc_bb_defer = 1;  // inside a generated function: the batch has no bound
            const uint64_t start = now();
            // A GTE set also waits for a command still running. It is free here because the
            // previous case waited for its own result to the end.
            k.start(&ctx);
            psx_cyc_charge(6);  // six instructions in between
            if (folded) psx_cyc_batch_flush();
            k.use(&ctx);
            // The total is the latency itself: 6 cycles in between plus a wait of 8 for the
            // multiply, or 16 for the GTE.
            EXPECT_EQ(now() - start, k.latency) << k.unit << (folded ? ", folded" : ", pending");
            // Empties the batch before deferral is switched off, so each case starts with nothing
            // pending.
            psx_cyc_batch_flush();
            g_psx_cyc_bb_defer = 0;
        }
    }
}

// The read charges the remaining 14 - 4 = 10 cycles and stores the same number as the pending
// latency of its destination register. Once the result is ready, a read still records its
// register, with latency 0.
TEST_F(InterlockTest, GteReadRecordsTheWaitAsPendingLatency) {
    const uint64_t c = psx_cycle_count;
    psx_gte_set(&ctx, psx_gte_cmd_latency(0x01));
    EXPECT_EQ(ctx.gte_ready_cycle, c + 14);
    psx_advance_cycles(4);
    EXPECT_EQ(cost([&] { psx_gte_read(&ctx, 9); }), 10u);
    EXPECT_EQ(ctx.ld_pending_lat, 10u);
    EXPECT_EQ(ctx.ld_pending_reg, 9);
    psx_advance_cycles(20);
    EXPECT_EQ(cost([&] { psx_gte_read(&ctx, 8); }), 0u);
    EXPECT_EQ(ctx.ld_pending_lat, 0u);
    EXPECT_EQ(ctx.ld_pending_reg, 8);
}

// The second command first waits out the 22 cycles of the first and only then starts its own, so
// it is ready at c + 44. A stall straight afterwards pays those 22, and a repeated one pays
// nothing.
TEST_F(InterlockTest, BackToBackCommandsWaitForThePreviousOne) {
    const uint64_t c = psx_cycle_count;
    psx_gte_set(&ctx, 22);
    EXPECT_EQ(cost([&] { psx_gte_set(&ctx, 22); }), 22u);
    EXPECT_EQ(ctx.gte_ready_cycle, c + 44);
    EXPECT_EQ(cost([&] { psx_gte_stall(&ctx); }), 22u);
    EXPECT_EQ(cost([&] { psx_gte_stall(&ctx); }), 0u);
}

}  // namespace
