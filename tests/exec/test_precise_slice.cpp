// Precise slices with a stand-in instruction step (one cycle per instruction,
// scripted jumps) and a stand-in delivery, against a scripted CD-ROM interrupt.
#include "exec/precise_slice.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_inline.h"
#include "exec/dirty_ram_interp.h"
#include "exec/ls_shadow.h"
#include "exec/psx_bail.h"
#include "tests/testkit/fakes.h"

namespace {

constexpr uint32_t k_block = 0x80010000u;
constexpr uint32_t k_cdrom_bit = 1u << 2;

struct Stand {
    std::map<uint32_t, uint32_t> jumps;  // pc -> target of a control transfer
    uint32_t refuse_at = 0;
    uint32_t bail_at = 0;
    uint32_t handler_leaves = 1;         // 1: the pc word stays, 0: the handler clears it
    std::vector<uint32_t> run;           // pcs executed
    std::vector<uint32_t> delivered_at;  // pc words at deliveries
    std::vector<uint64_t> delivered_cycle;
    int32_t mode_seen = 0, active_seen = 0, phase_seen = 0;
};
Stand* s_stand = nullptr;

// Returns 0 to go on at next_out and 1 when the straight run ends, with the target in ctx->pc. The
// cycle is charged first, so a jump or a refused instruction costs one too.
int stand_step(CPUState* ctx, uint32_t pc, uint32_t, uint32_t* next_out) {
    s_stand->run.push_back(pc);
    s_stand->mode_seen = g_precise_mode;
    s_stand->active_seen = g_dirty_interp_active;
    s_stand->phase_seen = g_exec_phase;
    psx_advance_cycles(1);
    *next_out = pc + 4;
    if (pc == s_stand->refuse_at) {
        g_unsupported_seen = 1;
        // The pc word is left at 0 on a refusal, so the slice has to take its exit address from
        // next_out: refusing at k_block + 4 exits at k_block + 8.
        ctx->pc = 0;
        return 1;
    }
    // The step still returns 0 here, so the slice can notice the bail only by looking at the flag.
    if (pc == s_stand->bail_at) g_psx_call_bail = 1;
    auto j = s_stand->jumps.find(pc);
    if (j == s_stand->jumps.end()) return 0;
    ctx->pc = j->second;
    return 1;
}

// Takes the interrupt: acknowledges the line as a handler would.
void stand_check(CPUState* ctx) {
    // The slice must put the address of the next instruction into ctx->pc before it calls the
    // check.
    s_stand->delivered_at.push_back(ctx->pc);
    s_stand->delivered_cycle.push_back(psx_get_cycle_count());
    i_stat = 0;
    // Has to follow the clearing of i_stat; otherwise Cause would still show the line as pending.
    psx_irq_refresh_cause_ip2();
    if (!s_stand->handler_leaves) ctx->pc = 0;
}

class PreciseSliceTest : public ::testing::Test {
protected:
    // Two tests call this again for each row of their tables, so it must undo everything a slice
    // changes. It does not clear stand, which those loops do themselves.
    void SetUp() override {
        // Restarts the clock at 0, which lets the tests compare delivery cycles with absolute
        // numbers such as 3.
        psx_cycles_reset_for_boot();
        g_ls_replay_active = 0;
        g_event_step_conservative = 0;
        psx_cyc_unusual_update();
        ctx = CPUState{};
        // 0x401 is IEc (bit 0) together with the mask bit of hardware line IP2 (bit 10), so a
        // CD-ROM interrupt can be delivered.
        ctx.cop0[PSX_COP0_SR] = 0x00000401u;
        psx_irq_set_cause_ptr(&ctx.cop0[PSX_COP0_CAUSE]);
        i_mask = k_cdrom_bit;
        i_stat = 0;
        g_psx_precise_slice = 1;
        g_precise_mode = 0;
        g_psx_call_bail = 0;
        g_exec_phase = 0;
        g_dirty_interp_active = 0;
        // This is an absolute cycle number; one left over from an earlier test would hold
        // interrupts back on the restarted clock.
        post_exception_cooldown_until = 0;
        s_stand = &stand;
        const PsxSliceOps ops = {stand_step, stand_check};
        psx_precise_slice_set_ops(&ops);
    }
    void TearDown() override {
        psx_precise_slice_set_ops(nullptr);
        psx_irq_set_cause_ptr(nullptr);  // ctx ends with the test
    }
    // Offers a block to the slice: 1 means it was interpreted here, 0 that it is left to run
    // natively.
    int offer(uint32_t count = 7, int force = 0) { return psx_slice_block_impl(&ctx, k_block, count, force); }
    CPUState ctx{};
    Stand stand;
};

TEST_F(PreciseSliceTest, DistantEventRunsTheBlockNatively) {
    fake_disc().cdrom_cycles_to_irq = 100;
    EXPECT_EQ(offer(), 0);
    EXPECT_TRUE(stand.run.empty());
    EXPECT_EQ(g_slice_fired, 0u);
}

TEST_F(PreciseSliceTest, RefusedWhenOffNestedOrWithoutReason) {
    // The event is one cycle away, so only the switch or the nesting can explain the refusals
    // below.
    fake_disc().cdrom_cycles_to_irq = 1;
    g_psx_precise_slice = 0;
    EXPECT_EQ(offer(), 0);
    g_psx_precise_slice = 1;
    g_precise_mode = 1;
    EXPECT_EQ(offer(), 0);
    EXPECT_TRUE(stand.run.empty());
}

TEST_F(PreciseSliceTest, EventWithinReachIsInterpretedUpToTheTransfer) {
    fake_disc().cdrom_cycles_to_irq = 5;
    // The third instruction jumps on cycle 3, before the event on cycle 5, so the slice ends
    // without a delivery.
    stand.jumps[k_block + 8] = 0x80020000u;
    EXPECT_EQ(offer(), 1);
    EXPECT_EQ(stand.run, (std::vector<uint32_t>{k_block, k_block + 4, k_block + 8}));
    EXPECT_EQ(ctx.pc, 0x80020000u);
    EXPECT_EQ(g_slice_exit_reason, PSX_SLICE_EXIT_DISPATCHABLE);
    EXPECT_EQ(g_slice_exit_dispatchable, 1);
    EXPECT_EQ(g_slice_fired, 1u);
    EXPECT_EQ(g_slice_entry_deliverable, 0);
    EXPECT_EQ(g_slice_last_block, k_block);
    EXPECT_TRUE(stand.delivered_at.empty());
    // Inside the slice the interpreter runs in precise mode; afterwards all is restored.
    EXPECT_EQ(stand.mode_seen, 1);
    EXPECT_EQ(stand.active_seen, 1);
    EXPECT_EQ(stand.phase_seen, 1);
    EXPECT_EQ(g_precise_mode, 0);
    EXPECT_EQ(g_dirty_interp_active, 0);
    EXPECT_EQ(g_exec_phase, 0);
}

TEST_F(PreciseSliceTest, InterruptIsTakenBeforeTheInstructionOnItsCycle) {
    fake_disc().cdrom_cycles_to_irq = 3;
    EXPECT_EQ(offer(), 1);
    // Three one-cycle instructions bring the event; the fourth does not run.
    EXPECT_EQ(stand.run, (std::vector<uint32_t>{k_block, k_block + 4, k_block + 8}));
    ASSERT_EQ(stand.delivered_at.size(), 1u);
    EXPECT_EQ(stand.delivered_at[0], k_block + 12);
    EXPECT_EQ(stand.delivered_cycle[0], 3u);
    EXPECT_EQ(g_slice_irq_taken, 1u);
    EXPECT_EQ(g_slice_last_committed, k_block + 12);
    EXPECT_EQ(g_slice_last_istat & k_cdrom_bit, k_cdrom_bit);
    EXPECT_EQ(g_cosim_dirty_pump_site, 7);
    // The resume address, the last committed address and the pc word must agree, or an instruction
    // would be skipped or run twice on return.
    EXPECT_EQ(g_dirty_safe_resume_pc, k_block + 12);
    EXPECT_EQ(ctx.pc, k_block + 12);
}

// Right after an exception the check holds a pending interrupt back for a
// while: the slice runs on through that time and delivers once it is over,
// rather than stopping at its first instruction with the clock standing still.
TEST_F(PreciseSliceTest, PendingInterruptWaitsOutTheCooldownOfTheLastException) {
    i_stat = k_cdrom_bit;
    post_exception_cooldown_until = 3;
    fake_disc().cdrom_cycles_to_irq = 100;
    // The cooldown ends on cycle 3, within the block's 7, yet a held-back interrupt alone is no
    // reason to slice. No instruction has run, so the clock still stands at 0.
    EXPECT_EQ(offer(), 0) << "nothing deliverable in reach: the block runs natively";
    fake_disc().cdrom_cycles_to_irq = 2;
    EXPECT_EQ(offer(), 1);
    // The event comes on cycle 2 but the cooldown lasts until 3, so a third instruction runs
    // before the delivery.
    EXPECT_EQ(stand.run, (std::vector<uint32_t>{k_block, k_block + 4, k_block + 8}));
    ASSERT_EQ(stand.delivered_at.size(), 1u);
    EXPECT_EQ(stand.delivered_at[0], k_block + 12);
    EXPECT_EQ(stand.delivered_cycle[0], 3u);
}

TEST_F(PreciseSliceTest, PendingInterruptIsDeliveredBeforeTheFirstInstruction) {
    struct Case {
        // Delivery needs IEc and a pending Cause bit whose mask bit is set in SR: 0x101 with
        // software bits 0x100 meets at bit 8, while 0x001 enables no line at all.
        uint32_t sr;
        uint32_t istat;
        uint32_t soft;   // Cause software bits
        bool delivered;
    } cases[] = {
        {0x00000401u, k_cdrom_bit, 0, true},
        {0x00000400u, k_cdrom_bit, 0, false},   // IEc clear
        {0x00000001u, k_cdrom_bit, 0, false},   // line masked in SR
        {0x00000101u, 0, 0x100u, true},         // software interrupt
    };
    for (const Case& c : cases) {
        SetUp();
        stand = Stand{};
        ctx.cop0[PSX_COP0_SR] = c.sr;
        ctx.cop0[PSX_COP0_CAUSE] = c.soft;
        i_stat = c.istat;
        // Needed after CAUSE was overwritten, so that its IP2 bit is worked out again from i_stat
        // and i_mask.
        psx_irq_refresh_cause_ip2();
        stand.jumps[k_block] = 0x80020000u;
        int r = offer();
        EXPECT_EQ(r, c.delivered ? 1 : 0) << c.sr;
        EXPECT_EQ(stand.delivered_at, c.delivered ? std::vector<uint32_t>{k_block} : std::vector<uint32_t>{});
        if (c.delivered) {
            EXPECT_TRUE(stand.run.empty());
            EXPECT_EQ(g_slice_entry_deliverable, 1);
            EXPECT_EQ(ctx.pc, k_block);
        }
    }
}

TEST_F(PreciseSliceTest, HandlerThatClearsThePcWordKeepsTheAddress) {
    fake_disc().cdrom_cycles_to_irq = 2;
    stand.handler_leaves = 0;
    EXPECT_EQ(offer(), 1);
    EXPECT_EQ(g_async_rfe_fire_count, 1u);
    // Two instructions ran before the event, so the slice restores k_block + 8 where the handler
    // left 0.
    EXPECT_EQ(ctx.pc, k_block + 8);
}

TEST_F(PreciseSliceTest, ExitsOnRefusalBailAndIterationGuard) {
    struct Case {
        // The refusal and the bail both hit the second instruction and exit after it. With
        // neither, the guard stops the slice after PSX_SLICE_MAX_ITER instructions of 4 bytes.
        uint32_t refuse_at, bail_at;
        int32_t reason;
        uint32_t exit_pc;
    } cases[] = {
        {k_block + 4, 0, PSX_SLICE_EXIT_UNSUPPORTED, k_block + 8},
        {0, k_block + 4, PSX_SLICE_EXIT_BAIL, k_block + 8},
        {0, 0, PSX_SLICE_EXIT_GUARD, k_block + 4 * PSX_SLICE_MAX_ITER},
    };
    for (const Case& c : cases) {
        SetUp();
        stand = Stand{};
        stand.refuse_at = c.refuse_at;
        stand.bail_at = c.bail_at;
        // force is 1 because no event is scripted that would justify a slice.
        EXPECT_EQ(offer(7, 1), 1);
        EXPECT_EQ(g_slice_exit_reason, c.reason);
        EXPECT_EQ(ctx.pc, c.exit_pc);
        EXPECT_EQ(g_slice_exit_pc, c.exit_pc);
        // stand_step raised this flag in the first case; the slice has to clear it before
        // returning.
        EXPECT_EQ(g_unsupported_seen, 0);
    }
    EXPECT_EQ(g_slice_exit_iter, PSX_SLICE_MAX_ITER);
}

TEST_F(PreciseSliceTest, EscapeFromInsideASliceDoesNotLeavePreciseModeOn) {
    fake_disc().cdrom_cycles_to_irq = 1;
    g_precise_mode = 1;  // what a slice abandoned by a thread-switch escape leaves
    EXPECT_EQ(offer(), 0);
    // Without this call later offers would be refused as nested, just like the one above.
    psx_precise_slice_forget_after_escape();
    stand.jumps[k_block] = 0x80020000u;
    EXPECT_EQ(offer(), 1);
}

TEST_F(PreciseSliceTest, MarginOverflowCountsAsWithinReach) {
    fake_disc().cdrom_cycles_to_irq = 1000;
    stand.jumps[k_block] = 0x80020000u;
    // In 32 bits, 0xFFFFFFFF plus a margin of 1 or more wraps to a small number, and an event 1000
    // cycles away would seem out of reach.
    EXPECT_EQ(offer(0xFFFFFFFFu), 1);
}

TEST(PreciseAlwaysEnv, EveryBlockIsSliced) {
    g_psx_precise_slice = 1;
    CPUState ctx{};
    // force is 0 and this test scripts no event, so the 1 has to come from the process's settings.
    // These suites need a process each: the ones below expect reaches of 107, 17 and 7 for the
    // same block.
    EXPECT_EQ(psx_slice_block_impl(&ctx, k_block, 7, 0), 1);
    EXPECT_EQ(g_slice_fired, 1u);
}

// The block of 7 instructions reaches margin + 7 cycles.
void expect_reach(uint32_t reach) {
    g_psx_precise_slice = 1;
    i_mask = k_cdrom_bit;
    CPUState ctx{};
    // Tries both sides of the limit: one cycle beyond the reach runs natively, exactly at the
    // reach is sliced.
    fake_disc().cdrom_cycles_to_irq = reach + 1;
    EXPECT_EQ(psx_slice_block_impl(&ctx, k_block, 7, 0), 0);
    fake_disc().cdrom_cycles_to_irq = reach;
    EXPECT_EQ(psx_slice_block_impl(&ctx, k_block, 7, 0), 1);
}
TEST(PreciseMarginEnv, MarginWidensTheReach) { expect_reach(107); }
// 17 is a margin of 10 plus the block's 7; the digits 010 read as octal would be 8 and give 15.
TEST(PreciseMarginDecimalEnv, LeadingZeroIsStillDecimal) { expect_reach(17); }
TEST(PreciseMarginNegativeEnv, NegativeMeansNone) { expect_reach(7); }

TEST(PreciseSliceSwitch, OffUnlessSet) { EXPECT_EQ(psx_precise_slice_init_from_env(), 0); }
TEST(PreciseSliceOnEnv, OnWhenOne) {
    EXPECT_EQ(psx_precise_slice_init_from_env(), 1);
    EXPECT_EQ(g_psx_precise_slice, 1);
}

}  // namespace
