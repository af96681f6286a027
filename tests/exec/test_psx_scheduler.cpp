/*
 * Tests the loop that runs guest threads from their TCBs, and the system call that switches
 * between them. Small functions act as generated guest code: they note an id with s0, then switch
 * thread, escape or return to the top with pc 0. A real switch leaves the guest function by a
 * non-local jump and lands in the loop, which dispatches the other thread at its stored resume pc.
 * The tests compare the notes, TCB words, spy log and trace rings left behind. The function tables
 * must be installed before the loop runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/psx_inline.h"
#include "exec/traps.h"
#include "tests/exec/sched_fixture.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"

namespace {

// Thread events reported so far, by kind.
std::vector<uint32_t> thread_events() {
    std::vector<uint32_t> kinds;
    for (const SpyCall& c : spy_log())
        if (c.fn == "debug_server_log_thread_event") kinds.push_back(static_cast<uint32_t>(c.a[0]));
    return kinds;
}

// What the guest threads did, in order (no destructors: escapes skip frames).
struct Note {
    char id;
    uint32_t s0;
};
Note g_notes[16];
int g_note_count = 0;
void note(CPUState* ctx, char id) {
    if (g_note_count < 16) g_notes[g_note_count++] = Note{id, ctx->gpr[16]};
}
std::string notes() {
    std::string s;
    for (int i = 0; i < g_note_count; ++i) s += g_notes[i].id;
    return s;
}

// jal ChangeThread(target) from the SYSCALL at pc, returning to ret; the
// function then leaves: at ret when the call completed in place.
void change_thread(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t ret) {
    // The call takes 3 in a0 and the target TCB in a1, and ra carries the address to resume at.
    // Result 0 means no switch took place, so pc is set to ret here; on 1 the handler has already
    // chosen pc. A real switch inside the loop does not come back to this line.
    ctx->gpr[4] = 3;
    ctx->gpr[5] = target;
    ctx->gpr[31] = ret;
    ctx->pc = pc;
    if (psx_syscall(ctx, 0) == 0) ctx->pc = ret;
}

// Thread A, in the generated form with resume keys 0x80010010 and 0x80010020.
void func_80010000(CPUState* ctx) {
    // A switch inside change_thread jumps over the matching psx_cyc_bb_defer_end, so the count is
    // still raised when control lands in the loop, which has to clear it.
    ++g_psx_cyc_bb_defer;
    uint32_t key = ctx->pc;
    ctx->pc = 0;
    if (key == 0x80010010u) goto r10;
    if (key == 0x80010020u) goto r20;
    psx_cyc_step(ctx, 1u << 16);
    // Set on the first entry only: the notes at r10 and r20 show 0xAAAA only if the restore
    // brought it back after B put 0xBBBB in the same register.
    ctx->gpr[16] = 0xAAAA;
    note(ctx, 'A');
    change_thread(ctx, 0x8001000C, k_tcb1, 0x80010010);
    psx_cyc_bb_defer_end();
    return;
r10:
    note(ctx, 'a');
    change_thread(ctx, 0x8001001C, k_tcb1, 0x80010020);
    psx_cyc_bb_defer_end();
    return;
r20:
    note(ctx, 'c');
    ctx->pc = 0;  // back to the top
    psx_cyc_bb_defer_end();
}

// Thread B, resume key 0x80020010.
void func_80020000(CPUState* ctx) {
    ++g_psx_cyc_bb_defer;
    uint32_t key = ctx->pc;
    ctx->pc = 0;
    if (key == 0x80020010u) goto r10;
    ctx->gpr[16] = 0xBBBB;
    note(ctx, 'B');
    change_thread(ctx, 0x8002000C, k_tcb0, 0x80020010);
    psx_cyc_bb_defer_end();
    return;
r10:
    note(ctx, 'b');
    ctx->pc = 0;
    psx_cyc_bb_defer_end();
}

// A thread whose own status is "closed": it switches away once, then returns.
int g_closing_runs = 0;
void func_80040000(CPUState* ctx) {
    note(ctx, 'C');
    // A closed thread is not saved and starts from the top both times, so a counter has to end it;
    // otherwise it and D would alternate for ever.
    if (g_closing_runs++ == 0)
        change_thread(ctx, 0x8004000C, k_tcb1, 0x80040010);
    else
        ctx->pc = 0;
}
void func_80050000(CPUState* ctx) {
    note(ctx, 'D');
    ctx->pc = 0;
}

// Escapes from deep inside, with the state abandoned frames leave behind.
uint32_t g_seen[4];
void func_80060000(CPUState* ctx) {
    (void)ctx;
    // Leaves the nesting count raised, the bail flag set and 77 in the cycle batch.
    // psx_scheduler_resume_at does not return, so nothing in this function can undo them.
    ++g_psx_cyc_bb_defer;
    g_psx_call_bail = 1;
    g_psx_cyc_batch = 77;
    psx_scheduler_resume_at(0x80070000);
}
void func_80070000(CPUState* ctx) {
    g_seen[0] = g_psx_call_bail;
    g_seen[1] = static_cast<uint32_t>(g_psx_dispatch_depth);
    g_seen[2] = static_cast<uint32_t>(g_psx_cyc_bb_defer);
    g_seen[3] = g_psx_cyc_batch;
    // Ends the recovery that the rollback test asks for; left set, the flag would still request a
    // resume after this function returns to the top.
    fake_state().rb_recover = 0;
    note(ctx, 'R');
    ctx->pc = 0;
}
void func_80080000(CPUState*) { psx_request_return_to_lobby(); }
void func_80090000(CPUState*) {
    g_sched_escape = SchedEscape{SCHED_ESC_FATAL, 0, 0};
    psx_sched_escape_jump();
}
void bios_reset(CPUState* ctx) {
    note(ctx, 'V');
    ctx->pc = 0;
}

class Scheduler : public SchedTest {
protected:
    void SetUp() override {
        SchedTest::SetUp();
        g_note_count = 0;
        g_closing_runs = 0;
        // A resume address has its own entry, with the same function and index as the start
        // address; the index is the position of the function's range in the last list. So
        // 0x80010000, 0x80010010 and 0x80010020 all carry 0, for the 0x30 bytes at 0x80010000. A
        // new resume key needs an entry here and a range that covers it.
        install({{0x1FC00000, 0, bios_reset}},
                {{0x80010000, 0, 0, 1, func_80010000},
                 {0x80010010, 0x80010010, 0, 1, func_80010000},
                 {0x80010020, 0x80010020, 0, 1, func_80010000},
                 {0x80020000, 0, 1, 1, func_80020000},
                 {0x80020010, 0x80020010, 1, 1, func_80020000},
                 {0x80040000, 0, 2, 1, func_80040000},
                 {0x80040010, 0x80040010, 2, 1, func_80040000},
                 {0x80050000, 0, 3, 1, func_80050000},
                 {0x80060000, 0, 4, 1, func_80060000},
                 {0x80070000, 0, 5, 1, func_80070000},
                 {0x80080000, 0, 6, 1, func_80080000},
                 {0x80090000, 0, 7, 1, func_80090000}},
                {{0x80010000, 0x30},
                 {0x80020000, 0x20},
                 {0x80040000, 0x20},
                 {0x80050000, 0x10},
                 {0x80060000, 0x10},
                 {0x80070000, 0x10},
                 {0x80080000, 0x10},
                 {0x80090000, 0x10}});
    }
};

TEST_F(Scheduler, FirstPassWithEmptyKernelTablesDispatchesTheResetVector) {
    EXPECT_EQ(psx_scheduler_run(&ctx), 0);
    EXPECT_EQ(notes(), "V");
    EXPECT_EQ(g_sched_escape.code, SCHED_ESC_STOP);
    EXPECT_EQ(g_in_scheduler_run, 0);
}

// A saves 0x80010010 and gives way to B, B saves 0x80020010 and gives way to A, and A saves
// 0x80010020 and gives way to B. B then ends with pc 0, and the loop goes back to A, the thread
// that switched to it. A ends at r20 with no return thread left, so the loop stops.
TEST_F(Scheduler, TwoThreadsSwitchThroughTheChangeThreadCall) {
    kernel_tables(k_tcb0, {0x80010000, 0x80020000});
    fake_diag().parity_armed = 1;
    EXPECT_EQ(psx_scheduler_run(&ctx), 0);
    size_t yields = 0;  // dispatches are traced too; count the yields
    for (const SpyCall& c : spy_log())
        if (c.fn == "parity_trace_record" && c.a[0] == 3) ++yields;
    EXPECT_EQ(yields, 3u);  // one yield per switch
    // A switches to B, B back to A, A to B again; B returns to the top and the
    // thread that switched to it, A, runs on to its own end.
    ASSERT_EQ(notes(), "ABabc");
    const uint32_t s0[] = {0xAAAA, 0xBBBB, 0xAAAA, 0xBBBB, 0xAAAA};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_notes[i].s0, s0[i]) << i;
    EXPECT_EQ(psx_sched_current_tcb(&ctx), k_tcb0);
    EXPECT_EQ(g_sched_return_tcb, 0u);
    // A thread is not saved when it ends, so each TCB still holds the pc of its last switch.
    EXPECT_EQ(tcb_word(k_tcb0, PSX_TCB_PC), 0x80010020u);
    EXPECT_EQ(tcb_word(k_tcb1, PSX_TCB_PC), 0x80020010u);
    EXPECT_EQ(trace_ring_total(g_sched_escape_ring), 4u);  // three switches and the return switch
    EXPECT_EQ(trace_ring_at(g_sched_escape_ring, 3)->target_tcb, k_tcb0);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// The closed TCB keeps 0x80040000, so C starts from its top again after D. The notes would read
// CDC even after a save, because 0x80040010 leads to the same function; the missing event 1, the
// save, is what shows the difference.
TEST_F(Scheduler, ClosedCurrentThreadSwitchesWithoutBeingSaved) {
    kernel_tables(k_tcb0, {0x80040000, 0x80050000});
    psx_write_word(k_tcb0, PSX_TCB_STATUS_CLOSED);
    EXPECT_EQ(psx_scheduler_run(&ctx), 0);
    EXPECT_EQ(notes(), "CDC");  // the return switch finds its TCB as it was
    for (uint32_t kind : thread_events()) EXPECT_NE(kind, 1u);
}

TEST_F(Scheduler, EscapeLandsWithTheAbandonedStateCleared) {
    ctx.pc = 0x80060000;
    EXPECT_EQ(psx_scheduler_run(&ctx), 0);
    EXPECT_EQ(notes(), "R");
    EXPECT_EQ(g_seen[0], 0u);  // bail flag
    EXPECT_EQ(g_seen[1], 1u);  // only the new activation
    EXPECT_EQ(g_seen[2], 0u);  // nesting of generated functions
    EXPECT_EQ(g_seen[3], 0u);  // dropped, not charged
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    psx_scheduler_top_level_resume_clear();
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 0);
    EXPECT_EQ(spy_count("overlay_loader_shadow_scheduler_escape_fixup"), 1u);
}

TEST_F(Scheduler, RollbackRecoveryResumesAfterTheTopReturned) {
    fake_state().rb_recover = 1;
    fake_state().rb_recover_pc = 0x80070000;
    EXPECT_EQ(psx_scheduler_run(&ctx), 0);
    EXPECT_EQ(notes(), "VR");
}

TEST_F(Scheduler, LobbyRequestLeavesTheLoop) {
    ctx.pc = 0x80080000;
    EXPECT_EQ(psx_scheduler_run(&ctx), SCHED_ESC_LOBBY);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    psx_clear_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 0);
    psx_request_return_to_lobby();  // outside the loop: only the flag
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
}

TEST_F(Scheduler, FatalMessagesOfTheLoop) {
    TempDir cwd(true);
    ctx.pc = 0x80090000;
    try {
        psx_scheduler_run(&ctx);
        ADD_FAILURE();
    } catch (const FakeFatalHalt& h) {
        EXPECT_EQ(h.message, "scheduler: structured FATAL escape");
    }
    kernel_tables(k_tcb0, {0});
    try {
        psx_scheduler_run(&ctx);
        ADD_FAILURE();
    } catch (const FakeFatalHalt& h) {
        EXPECT_EQ(h.message, "scheduler: TCB 0x80008100 has non-dispatchable resume PC 0x00000000");
    }
    // The whole file is compared, so this halt must leave no text of the one before it.
    EXPECT_EQ(read_file("psx_crash.txt"), "scheduler: TCB 0x80008100 has non-dispatchable resume PC 0x00000000\n");
    for (uint32_t pc : {0u, static_cast<uint32_t>(PSX_EXC_SENTINEL)}) {
        try {
            psx_scheduler_resume_at(pc);
        } catch (const FakeFatalHalt& h) {
            char want[96];
            snprintf(want, sizeof want, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
            EXPECT_EQ(h.message, want);
        }
    }
}

// A valid address lies a whole number of 192-byte slots into the array and before its end:
// 0x800081C0 is 0x80008100 + 192, while one byte further fails.
TEST_F(Scheduler, ValidThreadsLieOnSlotsOfTheArray) {
    kernel_tables(k_tcb0, {});
    struct Case {
        uint32_t tcb;
        int valid;
    };
    const Case cases[] = {{k_tcb0, 1}, {k_tcb1, 1},           {k_tcbs + 3 * 192, 1},   {k_tcb0 + 1, 0},
                          {k_tcb1 + 1, 0}, {k_tcbs + k_tcb_bytes, 0}, {k_tcbs - 192, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(psx_sched_tcb_valid(&ctx, c.tcb), c.valid) << std::hex << c.tcb;
    psx_write_word(0x114, 0);
    EXPECT_EQ(psx_sched_tcb_valid(&ctx, k_tcb0), 0);
}

TEST_F(Scheduler, SaveThenRestoreGivesBackTheThread) {
    kernel_tables(k_tcb0, {});
    for (uint32_t i = 1; i < 32; ++i) ctx.gpr[i] = 0x1000 + i;
    ctx.hi = 0x4848, ctx.lo = 0x1010;
    // Saving shifts the low six SR bits left by two, as an exception entry does: 0x3F becomes
    // 0x3C. Restoring shifts them back but leaves bits 4 and 5 clear, so the thread gets 0x0F and
    // not the 0x3F it began with.
    ctx.cop0[PSX_COP0_SR] = 0x3F;
    ctx.cop0[PSX_COP0_CAUSE] = 0x8000042C;
    psx_save_context_to_tcb(&ctx, k_tcb1, 0x80012348);
    EXPECT_EQ(tcb_word(k_tcb1, PSX_TCB_SR), 0x3Cu);  // pushed
    EXPECT_EQ(tcb_word(k_tcb1, PSX_TCB_REGS + 4 * 26), 0u);  // k0 is not saved
    CPUState other{};
    other.mem_read_word = ctx.mem_read_word;
    other.mem_write_word = ctx.mem_write_word;
    // The resume pc is returned and also placed in k0, whose saved slot holds 0.
    EXPECT_EQ(psx_restore_context_from_tcb(&other, k_tcb1), 0x80012348u);
    for (uint32_t i = 1; i < 32; ++i)
        EXPECT_EQ(other.gpr[i], i == 26 ? 0x80012348u : 0x1000 + i) << i;
    EXPECT_EQ(other.gpr[0], 0u);
    EXPECT_EQ(other.hi, 0x4848u);
    EXPECT_EQ(other.lo, 0x1010u);
    EXPECT_EQ(other.cop0[PSX_COP0_SR], 0x0Fu);
    EXPECT_EQ(other.cop0[PSX_COP0_CAUSE], 0x8000042Cu);
    EXPECT_EQ(thread_events(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(trace_ring_at(g_thread_ctx_ring, 1)->op, 1);
    EXPECT_EQ(trace_ring_at(g_thread_ctx_ring, 1)->tcb, k_tcb1);
}

TEST_F(Scheduler, SentinelNeverPersistsInATcb) {
    kernel_tables(k_tcb0, {});
    EXPECT_THROW(psx_save_context_to_tcb(&ctx, k_tcb0, PSX_EXC_SENTINEL), FakeFatalHalt);
    EXPECT_EQ(fake_diag().fatal_reason,
              "fatal: exception sentinel 0x80000048 persisted in TCB 0x80008100 resume PC (save_context_to_tcb)");
    psx_write_word(k_tcb1 + PSX_TCB_PC, PSX_EXC_SENTINEL);
    EXPECT_THROW(psx_restore_context_from_tcb(&ctx, k_tcb1), FakeFatalHalt);
    EXPECT_EQ(fake_diag().fatal_messages.back(),
              "fatal: exception sentinel 0x80000048 persisted in TCB 0x800081C0 resume PC (restore_context_from_tcb)");
}

// Nothing is saved: event 1 is absent, and the TCB keeps 0x80010000 although pc was 0x8001000C.
// Result 0 with pc 0 leaves it to the caller to go on at its return address.
TEST_F(Scheduler, ChangeToTheRunningThreadCompletesInPlace) {
    kernel_tables(k_tcb0, {0x80010000, 0x80020000});
    ctx.pc = 0x8001000C;
    ctx.gpr[4] = 3;
    ctx.gpr[5] = k_tcb0;
    EXPECT_EQ(psx_syscall(&ctx, 0), 0);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 1u);
    EXPECT_EQ(tcb_word(k_tcb0, PSX_TCB_PC), 0x80010000u);
    EXPECT_EQ(thread_events(), (std::vector<uint32_t>{20, 3, 5}));
}

// A closed slot and an address that is no slot end alike: the context stored for the running
// thread is loaded and the call returns 1 with pc set. The last event tells them apart, 7 for the
// closed slot and 4 for a bad address.
TEST_F(Scheduler, ChangeToAThreadThatCannotRunLoadsTheCurrentThread) {
    kernel_tables(k_tcb0, {0x80010000, 0x80020000});
    for (uint32_t i = 1; i < 32; ++i) psx_write_word(k_tcb0 + PSX_TCB_REGS + 4 * i, 0x500 + i);
    psx_write_word(k_tcb0 + PSX_TCB_SR, 0x3C);
    struct Case {
        uint32_t target, event;
    };
    for (const Case& c : {Case{k_tcb1, 7}, Case{k_tcb1 + 4, 4}, Case{k_tcbs + k_tcb_bytes, 4}}) {
        psx_write_word(k_tcb1, 0x2000);  // not runnable
        spy_clear();
        ctx.gpr[4] = 3;
        ctx.gpr[5] = c.target;
        ctx.cop0[PSX_COP0_SR] = 0;
        EXPECT_EQ(psx_syscall(&ctx, 0), 1);
        EXPECT_EQ(thread_events().back(), c.event);
        EXPECT_EQ(ctx.pc, 0x80010000u);
        // Here k0 comes from its own slot, 0x500 + 26 = 0x51A, whereas
        // psx_restore_context_from_tcb puts the resume pc there.
        EXPECT_EQ(ctx.gpr[26], 0x51Au);  // every register, k0 included
        EXPECT_EQ(ctx.gpr[31], 0x51Fu);
        EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x0Fu);
    }
}

// With no stored context to fall back on, the call acts as an exception return: pc comes from EPC,
// and SR bits 5 to 2 move down by two. 0x3C gives 0x0F in the low four bits, and the kept 0x30
// makes 0x3F.
TEST_F(Scheduler, ChangeWithoutThreadTablesReturnsFromTheException) {
    ctx.gpr[4] = 3;
    ctx.gpr[5] = k_tcb1;
    ctx.cop0[PSX_COP0_SR] = 0x3C;
    ctx.cop0[PSX_COP0_EPC] = 0x80012348;
    EXPECT_EQ(psx_syscall(&ctx, 0), 1);
    EXPECT_EQ(ctx.pc, 0x80012348u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x3Fu);  // bits 4 and 5 kept
}

// The jump needs a landing point in a running loop; without one the request has to halt, or it
// would enter a frame that is gone.
TEST_F(Scheduler, EscapeOutsideTheLoopIsFatalNotAWildJump) {
    kernel_tables(k_tcb0, {0x80010000, 0x80020000});
    ctx.gpr[4] = 3;
    ctx.gpr[5] = k_tcb1;
    EXPECT_THROW(psx_syscall(&ctx, 0), FakeFatalHalt);
    EXPECT_EQ(fake_diag().fatal_reason, "scheduler: escape 1 requested outside the run loop");
}

// Each case sees the mode unfixed, and leaves it so for the cases after it.
class SchedulerMode : public ::testing::Test {
protected:
    void SetUp() override { psx_hle_scheduler_mode_reset(); }
    void TearDown() override { psx_hle_scheduler_mode_reset(); }
};

// The first query stores its answer, so a default has to be set before anything asks for the mode.
TEST_F(SchedulerMode, DefaultIsHleAndTheFirstQueryFixesIt) {
    EXPECT_EQ(psx_hle_scheduler_enabled(), 1);
    psx_hle_scheduler_set_default(0);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 1);
}

TEST_F(SchedulerMode, DefaultAppliesBeforeTheFirstQuery) {
    psx_hle_scheduler_set_default(0);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
}

// Run with PSX_HLE_SCHEDULER set; the configured default is the fiber mode.
TEST(SchedulerModeZeroEnv, ZeroSelectsFibers) {
    psx_hle_scheduler_set_default(1);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
}
TEST(SchedulerModeYesEnv, AnyOtherValueSelectsHle) {
    psx_hle_scheduler_set_default(0);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 1);
}
TEST(SchedulerModeEmptyEnv, EmptyKeepsTheDefault) {
    psx_hle_scheduler_set_default(0);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
}

}  // namespace
