// Modified-RAM dispatch with nothing native: interpreted runs, their ends, the
// instruction guard, refusals, self-modifying code and the statistics.
#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/psx_icache.h"
#include "exec/traps.h"
#include "exec/psx_dispatch.h"
#include "tests/exec/interp_fixture.h"
#include "tests/testkit/fakes.h"

using namespace mips;

namespace {

class DirtyDispatch : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        dirty_ram_interp_reset_stats();
    }
    int dispatch(uint32_t address, uint32_t stop = 0) { return dirty_ram_dispatch(&ctx, address, stop); }
};

TEST_F(DirtyDispatch, RunsUntilTheGuestReturns) {
    ctx.gpr[ra] = 0;
    poke(k_game, {addiu(v0, zero, 3), addiu(v0, v0, 4), jr(ra), addiu(v1, zero, 9)});
    EXPECT_EQ(dispatch(k_game), 1);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(ctx.gpr[v0], 7u);
    EXPECT_EQ(ctx.gpr[v1], 9u) << "the return's delay slot ran";
    EXPECT_EQ(g_dirty_ram_blocks_run, 1u);
    EXPECT_EQ(g_dirty_ram_insns_run, 4u);
    EXPECT_EQ(g_pczero_count, 1u);
    EXPECT_EQ(g_pczero_addr, k_game);
    const DirtyRamPcEntry* e = dirty_ram_pc_table_find(k_game & 0x1FFFFFFF);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->dispatches, 1u);
    EXPECT_EQ(e->insns, 3u);
    EXPECT_EQ(e->fresh, 1u);
    EXPECT_TRUE(g_dirty_ram_dispatch_pc_bitmap[0x100000 >> 5] & 1);
}

TEST_F(DirtyDispatch, ATightLoopYieldsAtTheInstructionGuard) {
    poke(k_game, {addiu(t0, t0, 1), j(k_game), nop()});
    EXPECT_EQ(dispatch(k_game), 1);
    EXPECT_EQ(ctx.pc, k_game);
    EXPECT_EQ(ctx.gpr[t0], 500000u);
    EXPECT_EQ(g_dirty_ram_guard_yields, 1u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, k_game);
    EXPECT_EQ(dirty_ram_pc_table_find(0x100000)->insns, 1000000u);
    EXPECT_EQ(g_dirty_interp_chain_target, k_game);
    // The next dispatch continues the run: not a fresh entry.
    poke(k_game, {jr(ra), nop()});
    ctx.gpr[ra] = 0;
    EXPECT_EQ(dispatch(k_game), 1);
    EXPECT_EQ(dirty_ram_pc_table_find(0x100000)->fresh, 1u);
    EXPECT_EQ(dirty_ram_pc_table_find(0x100000)->dispatches, 2u);
}

TEST_F(DirtyDispatch, ARefusedFirstWordDeclinesWithOnlyItsStepCharged) {
    poke(k_game, {0x4C000000u});
    CPUState before = ctx;
    uint64_t t = psx_get_cycle_count();
    EXPECT_EQ(dispatch(k_game), 0);
    EXPECT_EQ(std::memcmp(&before, &ctx, offsetof(CPUState, mem_read_word)), 0);
    EXPECT_LE(psx_get_cycle_count() - t, 8u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, 0u);
}

TEST_F(DirtyDispatch, ARefusedWordMidRunEndsItAsAReturn) {
    for (uint32_t i = 0; i < 10; ++i) poke(k_game + 4 * i, {addiu(t0, t0, 1)});
    poke(k_game + 40, {0x4C000000u});
    ctx.gpr[sp] = 0x801FFF00u;
    EXPECT_EQ(dispatch(k_game), 1);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(ctx.gpr[t0], 10u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, 1u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insns, 10u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, k_game + 40);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insn, 0x4C000000u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry, k_game);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry_sp, 0x801FFF00u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "primary opcode");
}

TEST_F(DirtyDispatch, TheExceptionSentinelIsNeverRun) {
    ctx.pc = 0x1234;
    const uint64_t traps_before = g_sentinel_reach_traps;
    EXPECT_EQ(dispatch(PSX_EXC_SENTINEL), 1);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_sentinel_reach_dirty, 1u);
    EXPECT_EQ(g_sentinel_reach_traps - traps_before, 1u);
    EXPECT_EQ(g_pczero_count, 1u);
    EXPECT_EQ(g_dirty_ram_blocks_run, 0u);
}

TEST_F(DirtyDispatch, CleanKernelUnmappedAndMisalignedAddressesAreDeclined) {
    for (uint32_t a : {0x80001000u, 0x80300000u, 0x1F800000u, 0xBFC00000u, k_game + 2}) {
        EXPECT_EQ(dispatch(a), 0) << std::hex << a;
    }
    EXPECT_EQ(g_dirty_ram_blocks_run, 0u);
    EXPECT_EQ(g_dirty_window_dispatches, 0u);
}

TEST_F(DirtyDispatch, KernelCodeLeavesAtEveryControlTransfer) {
    dirty_ram_mark_executable_range(0x1000, 0x1000);
    poke(0x80001000u, {addiu(t0, zero, 1), j(0x80001010u), addiu(t1, zero, 2)});
    EXPECT_EQ(dispatch(0x80001000u), 1);
    EXPECT_EQ(ctx.pc, 0x80001010u);
    EXPECT_EQ(ctx.gpr[t1], 2u);
    EXPECT_EQ(g_dirty_window_dispatches, 1u);
}

TEST_F(DirtyDispatch, SequentialFlowStopsAtACleanPage) {
    dirty_ram_mark_executable_range(0x20000, 0x1000);
    poke(0x80020FF8u, {addiu(t0, zero, 1), addiu(t1, zero, 2), addiu(t2, zero, 3)});
    EXPECT_EQ(dispatch(0x80020FF8u), 1);
    EXPECT_EQ(ctx.pc, 0x80021000u);
    EXPECT_EQ(ctx.gpr[t1], 2u);
    EXPECT_EQ(ctx.gpr[t2], 0u);
}

// Straight-line code: the guard falls mid-body, in the second page of a loop
// that crosses a page (1201 counted words per pass; 10^6 = 832 * 1201 + 768).
TEST_F(DirtyDispatch, TheGuardStopsStraightLineCodeAtItsCount) {
    const uint32_t body = k_game + 0xC00;
    for (uint32_t i = 0; i < 1200; ++i) poke(body + 4 * i, {addiu(t0, t0, 1)});
    poke(body + 4 * 1200, {j(body), nop()});
    EXPECT_EQ(dispatch(body), 1);
    EXPECT_EQ(ctx.pc, body + 4 * 768);
    EXPECT_EQ(ctx.gpr[t0], 832u * 1200 + 768);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, body + 4 * 768);
    EXPECT_EQ(dirty_ram_pc_table_find(body & 0x1FFFFFFF)->insns, 1000000u);
}

TEST_F(DirtyDispatch, FlowReachingTheStopAddressStopsThere) {
    poke(k_game, {addiu(t0, zero, 1), addiu(t1, zero, 2), addiu(t2, zero, 3)});
    EXPECT_EQ(dispatch(k_game, k_game + 8), 1);
    EXPECT_EQ(ctx.pc, k_game + 8);
    EXPECT_EQ(ctx.gpr[t2], 0u);
}

TEST_F(DirtyDispatch, TheEndOfRamIsNeverFetchedPast) {
    // A branch in the last word: its slot is fetched from the mirror at 0.
    poke(0x801FFFFCu, {beq(zero, zero, 0x10)});
    poke(0x80000000u, {addiu(t1, zero, 5)});
    EXPECT_EQ(dispatch(0x801FFFFCu), 1);
    EXPECT_EQ(ctx.gpr[t1], 5u);
    EXPECT_EQ(ctx.pc, 0x80200040u) << "not dirty (past RAM): the run ends there";
    // Sequential flow off the end leaves at the first address past RAM.
    poke(0x801FFFFCu, {addiu(t2, zero, 6)});
    EXPECT_EQ(dispatch(0x801FFFFCu), 1);
    EXPECT_EQ(ctx.pc, 0x80200000u);
    EXPECT_EQ(ctx.gpr[t2], 6u);
}

// A routine copied into RAM and called, then patched by the guest and called again.
TEST_F(DirtyDispatch, SelfModifyingCodeRunsTheBytesAsTheyAreNow) {
    const uint32_t src = k_game + 0x100, dst = 0x80180000u, out = k_game + 0x800;
    poke(src, {addiu(v0, zero, 42), jr(ra), nop()});
    poke(k_game, {
                     or_(s0, ra, zero),          // keep the return address
                     lui(t0, src >> 16), ori(t0, t0, src & 0xFFFF),  //
                     lui(t1, dst >> 16), ori(t1, t1, dst & 0xFFFF),  //
                     addiu(t2, zero, 3),
                     // copy: 3 words
                     lw(t3, t0, 0), addiu(t0, t0, 4), sw(t3, t1, 0), addiu(t2, t2, -1),
                     bne(t2, zero, -5), addiu(t1, t1, 4),
                     // call it
                     lui(t1, dst >> 16), jalr(ra, t1), nop(),
                     lui(t4, out >> 16), sw(v0, t4, out & 0xFFFF),
                     // patch its first word to addiu v0, zero, 7 and call again
                     lui(t5, addiu(v0, zero, 7) >> 16), ori(t5, t5, addiu(v0, zero, 7) & 0xFFFF),
                     sw(t5, t1, 0), jalr(ra, t1), nop(),
                     sw(v0, t4, (out & 0xFFFF) + 4),
                     jr(s0), nop(),
                 });
    ctx.gpr[ra] = 0;
    EXPECT_EQ(dispatch(k_game), 1);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(peek(out), 42u);
    EXPECT_EQ(peek(out + 4), 7u);
    EXPECT_EQ(g_dirty_ram_blocks_run, 1u) << "callee and return interpreted in one run";
}

TEST_F(DirtyDispatch, ALongStraightRunChecksInterruptsAtItsEnd) {
    for (uint32_t i = 0; i < 5000; ++i) poke(k_game + 4 * i, {addiu(t0, t0, 1)});
    poke(k_game + 4 * 5000, {jr(ra), nop()});
    ctx.gpr[ra] = 0;
    EXPECT_EQ(dispatch(k_game), 1);
    EXPECT_EQ(g_dirty_pump_count, 1u);
    EXPECT_EQ(g_dirty_pump_max_gap_insns, 5002u);
    // Short runs do not.
    poke(k_game, {jr(ra), nop()});
    dispatch(k_game);
    EXPECT_EQ(g_dirty_pump_count, 1u);
}

}  // namespace

// Words run again after a store cleared their page's executed bits are marked
// again, even though the interpreter had marked them before.
TEST_F(DirtyDispatch, WordsRunAgainAfterAStoreClearedTheirPageAreMarkedAgain) {
    poke(k_game, {addiu(t0, t0, 1), addiu(t0, t0, 1), jr(ra), nop()});
    const auto marked = [](uint32_t address) {
        const uint32_t off = address & 0x1FFFFFu;
        return (g_dirty_ram_exec_pc_bitmap[off >> 5] >> ((off >> 2) & 7)) & 1u;
    };
    for (int pass = 0; pass < 2; ++pass) {
        ctx.gpr[ra] = 0;
        EXPECT_EQ(dispatch(k_game), 1);
        for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(marked(k_game + 4 * w), 1u) << "pass " << pass << " word " << w;
        psx_write_word(k_game + 0x800, 0);  // data in the page where the code ran
        for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(marked(k_game + 4 * w), 0u) << "pass " << pass << " word " << w;
    }
    EXPECT_EQ(ctx.gpr[t0], 4u);
}

// A store into the page the run executes from forgets the words run before it
// (the store's own among them), whether the run had written them into the map
// yet or not; the words after it are marked once the dispatch ends.
TEST_F(DirtyDispatch, AStoreIntoTheRunningPageForgetsTheWordsRunBeforeIt) {
    ctx.gpr[t1] = k_game;
    ctx.gpr[ra] = 0;
    poke(k_game, {addiu(t0, t0, 1), sw(t0, t1, 0x800), addiu(t0, t0, 1), jr(ra), nop()});
    EXPECT_EQ(dispatch(k_game), 1);
    for (uint32_t w = 0; w < 5; ++w) {
        const uint32_t off = (k_game & 0x1FFFFFu) + 4 * w;
        EXPECT_EQ((g_dirty_ram_exec_pc_bitmap[off >> 5] >> ((off >> 2) & 7)) & 1u, w >= 2 ? 1u : 0u) << "word " << w;
    }
    const uint32_t page = (k_game & 0x1FFFFFu) >> 12;
    EXPECT_EQ((g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31)) & 1u, 1u);
    EXPECT_EQ(ctx.gpr[t0], 2u);
}

// The run loop skips what it already knows between instructions (interlocks
// at rest, the clock in its usual state); the clock, its pending batch and the
// registers must end as when the words run one at a time.
TEST_F(DirtyDispatch, ARunEndsAsItsWordsSteppedOneByOne) {
    const uint32_t data = k_game + 0x1000;
    const auto load = [&] {
        psx_cycles_reset_for_boot();
        psx_next_service_cycle = 1u << 20;  // a device deadline ahead lets loads open a cycle batch
        psx_icache_reset();
        cpu_state_init(&ctx);
        ctx.cop0[PSX_COP0_SR] = 0;
        poke(k_game, {
                         lui(t1, data >> 16), ori(t1, t1, data & 0xFFFF), addiu(t2, zero, 20),
                         // loop: loads used at once and later, a store, a multiply
                         lw(t3, t1, 0), addu(t4, t4, t3), lbu(t5, t1, 4), sll(a0, t5, 3), addu(t4, t4, a0),
                         sw(t4, t1, 8), mult(t4, t2), mflo(a1), addu(v0, v0, a1), addiu(t2, t2, -1),
                         bne(t2, zero, -11), lw(v1, t1, 8),  // a load in the delay slot
                         jr(ra), nop(),
                     });
        poke(data, {0x01020304u, 0x000000F0u, 0});
        ctx.gpr[ra] = 0;
    };
    load();
    for (uint32_t pc = k_game; pc;) {
        uint32_t next = 0;
        ctx.pc = 0;
        pc = exec_one_fetched(&ctx, pc, fetch_word(pc & 0x1FFFFFFFu), &next) ? ctx.pc : next;
    }
    const CPUState stepped = ctx;
    const uint64_t clock = psx_cycle_count, batch = g_psx_cyc_batch;
    ASSERT_EQ(stepped.gpr[t2], 0u);

    load();
    EXPECT_EQ(dispatch(k_game), 1);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(psx_cycle_count, clock);
    EXPECT_EQ(g_psx_cyc_batch, batch);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(ctx.gpr[i], stepped.gpr[i]) << "r" << i;
    EXPECT_EQ(ctx.hi, stepped.hi);
    EXPECT_EQ(ctx.lo, stepped.lo);
    EXPECT_EQ(0, std::memcmp(ctx.ld_stall, stepped.ld_stall, sizeof ctx.ld_stall));
}
