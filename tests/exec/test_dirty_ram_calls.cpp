// Interpreted code next to compiled code: nested calls with their contract,
// the host-stack limit, hand-offs, modified generated functions, and the
// interrupt checks the interpreter makes. The dispatcher's game table, the
// interrupt checks and the system-call service are scripted here.
#include <tuple>
#include <vector>

#include "core/cpu_flags.h"
#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/overlay_hooks.h"
#include "exec/dirty_ram_logs.h"
#include "exec/psx_bail.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch.h"
#include "exec/traps.h"
#include "exec/xprobe.h"
#include "platform/stack_bounds.h"
#include "tests/exec/interp_fixture.h"
#include "tests/testkit/fakes.h"

// This test's stand-ins replace runtime routines of the same name on purpose
// (linked with --allow-multiple-definition); the sanitizer's one-definition
// check would report exactly that.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }


using namespace mips;

namespace {

struct NativeFn {
    uint32_t address;
    void (*fn)(CPUState*);
    uint32_t len;  // code bytes the function was compiled from
};
std::vector<NativeFn> s_native;
int s_compiled_calls = 0;

struct Check {
    uint32_t pc_word, safe;
    uint32_t site;
};
std::vector<Check> s_checks;
std::vector<uint32_t> s_checks_at;
uint32_t s_redirect = 0;  // the next check sends the guest here

uint32_t s_syscall_pc = 0, s_syscall_cause = 0, s_syscall_moves_to = 0;

std::vector<uint32_t> s_calls;  // psx_dispatch_call targets and return addresses
uint32_t s_call_leaves = 0;     // pc word the nested dispatch leaves
int s_callee_refuses = 0;       // the nested run ends on a refused word

const NativeFn* find_native(uint32_t a) {
    for (const NativeFn& n : s_native)
        if (n.address == (a & 0x1FFFFFFFu)) return &n;
    return nullptr;
}

void redirect(CPUState* ctx) {
    if (s_redirect) {
        ctx->pc = s_redirect;
        s_redirect = 0;
    }
}

}  // namespace

int psx_game_address_in_text(uint32_t a) { return (a & 0x1FFFFFFFu) - 0x10000u < 0x85800u; }
int psx_game_text_native_ok(uint32_t a) {
    const NativeFn* n = find_native(a);
    if (!n) return 0;
    PsxCodeRange r{n->address, n->len};
    return dirty_ram_text_native_ok_ranges(&r, 1);
}
int psx_game_text_native_ok_full(uint32_t a) { return psx_game_text_native_ok(a); }
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t a) {
    if (!psx_game_text_native_ok(a)) return 0;
    ++s_compiled_calls;
    ctx->pc = 0;
    find_native(a)->fn(ctx);
    return 1;
}

void psx_check_interrupts(CPUState* ctx) {
    s_checks.push_back({ctx->pc, g_dirty_safe_resume_pc, g_cosim_dirty_pump_site});
    redirect(ctx);
}
void psx_check_interrupts_at(CPUState* ctx, uint32_t pc) {
    s_checks_at.push_back(pc);
    redirect(ctx);
}
void psx_exception_longjmp() { throw FakeFatalHalt{"exception longjmp"}; }
int psx_rfe_mark_escape() { return 0; }
void psx_rfe_escape_check(CPUState*) {}

int psx_syscall(CPUState* ctx, uint32_t) {
    s_syscall_pc = ctx->pc;
    s_syscall_cause = ctx->cop0[PSX_COP0_CAUSE];
    ctx->pc = s_syscall_moves_to;
    return ctx->pc != 0;
}
void psx_break(CPUState*, uint32_t, uint32_t) { throw FakeFatalHalt{"BREAK"}; }
uint64_t g_sentinel_reach_traps = 0;

namespace {

void nested_dispatch_call(CPUState* ctx, uint32_t address, uint32_t return_address) {
    s_calls.push_back(address);
    s_calls.push_back(return_address);
    ctx->gpr[v0] = 11;
    ctx->pc = s_call_leaves;
    if (s_callee_refuses) g_unsupported_seen = 1;
}

const PsxBiosImage k_image{};
const PsxBiosBackend k_backend{&k_image, nullptr, nested_dispatch_call, nullptr, 0, nullptr};

constexpr uint32_t k_fn = 0x80020000u;   // a generated function in the game text
constexpr uint32_t k_out = 0x80100800u;  // where the guest callers store results

class DirtyCalls : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        // The scripted neighbours and the counters start as in a fresh process.
        s_native.clear();
        s_compiled_calls = 0;
        s_checks.clear();
        s_checks_at.clear();
        s_redirect = 0;
        s_syscall_pc = s_syscall_cause = s_syscall_moves_to = 0;
        s_calls.clear();
        s_call_leaves = 0;
        s_callee_refuses = 0;
        dirty_ram_interp_reset_stats();
        g_callret_lo = g_callret_hi = 0;
        g_insn_gate_lo = g_insn_gate_hi = 0;
        g_insn_log_frozen = 0;
        g_psx_call_bail = 0;
        m_bails0 = g_psx_bail_first;
        // The function's bytes as the executable had them, registered as the text image.
        poke(k_fn, {addiu(v0, zero, 5), jr(ra), nop()});
        m_image.assign(memory_get_ram_ptr() + 0x10000, memory_get_ram_ptr() + 0x98000);
        dirty_ram_register_text_image(0x10000, m_image.data(), (uint32_t)m_image.size());
        psx_bios_activate(&k_backend);
    }
    void TearDown() override { dirty_ram_forget_text_image(); }  // m_image ends with the test
    void add_native(void (*fn)(CPUState*)) { s_native.push_back({k_fn & 0x1FFFFFFFu, fn, 12}); }
    // Caller at k_game: keeps ra in s0, calls, stores v0 at k_out and returns.
    void poke_caller(uint32_t call_insn) {
        poke(k_game, {or_(s0, ra, zero), call_insn, nop(), lui(t4, k_out >> 16), sw(v0, t4, k_out & 0xFFFF), jr(s0),
                      nop()});
        ctx.gpr[ra] = 0;
        ctx.gpr[sp] = 0x801FFF00u;
    }
    std::vector<uint8_t> m_image;
    uint64_t m_bails0 = 0;
};

void returns_through_pc_word(CPUState* ctx) {
    ctx->gpr[v0] = 99;
    ctx->pc = ctx->gpr[ra];
}
void returns_with_pc_zero(CPUState* ctx) { ctx->gpr[v0] = 98; }
void breaks_the_stack(CPUState* ctx) {
    ctx->gpr[v0] = 97;
    ctx->gpr[sp] -= 16;
}

TEST_F(DirtyCalls, JalIntoCompiledCodeContinuesInTheSameRun) {
    add_native(returns_through_pc_word);
    poke_caller(jal(k_fn));
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(s_compiled_calls, 1);
    EXPECT_EQ(peek(k_out), 99u);
    EXPECT_EQ(g_dirty_ram_blocks_run, 1u);
    EXPECT_EQ(g_mixed_depth, 0);
}

TEST_F(DirtyCalls, AKeptContractChecksInterruptsAtTheReturnAddress) {
    add_native(returns_with_pc_zero);
    poke_caller(jal(k_fn));
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    EXPECT_EQ(peek(k_out), 98u);
    bool site5 = false;
    for (const Check& c : s_checks) site5 |= c.site == 5u && c.safe == k_game + 12 && c.pc_word == k_game + 12;
    EXPECT_TRUE(site5);
    EXPECT_EQ(g_psx_call_bail, 0u);
}

TEST_F(DirtyCalls, ABrokenContractRaisesABail) {
    add_native(breaks_the_stack);
    poke_caller(jal(k_fn));
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    EXPECT_EQ(ctx.pc, k_game + 12) << "the pc word is the ra the callee left";
    EXPECT_EQ(g_psx_call_bail, 1u);
    EXPECT_EQ(g_psx_bail_first - m_bails0, 1u);
    EXPECT_EQ(peek(k_out), 0u) << "the caller did not go on";
}

TEST_F(DirtyCalls, AJumpIntoCompiledCodeEndsTheRunAtTheTarget) {
    add_native(returns_through_pc_word);
    poke(k_game, {addiu(t0, zero, 1), j(k_fn), nop()});
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    EXPECT_EQ(ctx.pc, k_fn);
    EXPECT_EQ(s_compiled_calls, 0);
}

// A generated function whose bytes the guest changes is interpreted from then
// on, and runs natively again once the bytes are back.
TEST_F(DirtyCalls, ModifiedGeneratedFunctionIsInterpretedUntilRestored) {
    add_native(returns_through_pc_word);
    ctx.gpr[ra] = 0x80100040u;
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_fn, 0), 1);
    EXPECT_EQ(s_compiled_calls, 1);
    EXPECT_EQ(ctx.gpr[v0], 99u);

    // On a text page that is not marked dirty each interpreted run ends at
    // the next instruction; the dispatcher sends the guest straight back.
    psx_write_word(k_fn, addiu(v0, zero, 6));
    ctx.gpr[v0] = 0;
    ctx.gpr[ra] = 0;
    uint32_t at = k_fn;
    int runs = 0;
    for (; at && runs < 8; ++runs) {
        EXPECT_EQ(dirty_ram_dispatch(&ctx, at, 0), 1);
        at = ctx.pc;
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(s_compiled_calls, 1);
    EXPECT_EQ(ctx.gpr[v0], 6u) << "the changed bytes ran";

    psx_write_word(k_fn, addiu(v0, zero, 5));
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_fn, 0), 1);
    EXPECT_EQ(s_compiled_calls, 2) << "native again, even on a page marked dirty";
}

int s_depth_result = -1;
__attribute__((noinline))
void eat_stack(CPUState* ctx, int left) {
    volatile char pad[32 * 1024];
    pad[0] = (char)left;
    if (platform_stack_in_use() <= interp_mixed_stack_limit() && left > 0)
        eat_stack(ctx, left - 1);
    else
        s_depth_result = interp_enter_compiled(ctx, k_fn);
    pad[1] = pad[0];
}

TEST_F(DirtyCalls, TooDeepAHostStackBailsInsteadOfEnteringCompiledCode) {
    add_native(returns_through_pc_word);
    EXPECT_EQ(interp_enter_compiled(&ctx, k_fn), 1);
    EXPECT_EQ(s_compiled_calls, 1);
    eat_stack(&ctx, 200);
    ASSERT_GT(platform_stack_in_use(), 0u) << "the stack bounds are known";
    EXPECT_EQ(s_depth_result, 1);
    EXPECT_EQ(s_compiled_calls, 1) << "not entered";
    EXPECT_EQ(g_psx_call_bail, 1u);
    EXPECT_EQ(ctx.pc, k_fn);
    EXPECT_EQ(g_mixed_depth, 0);
}

TEST_F(DirtyCalls, CallsNothingCanRunNativelyGoThroughTheDispatcher) {
    poke_caller(jal(0x80030000u));
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    ASSERT_EQ(s_calls.size(), 2u);
    EXPECT_EQ(s_calls[0], 0x80030000u);
    EXPECT_EQ(s_calls[1], k_game + 12);
    EXPECT_EQ(g_nl_exit_code, 13);
    EXPECT_EQ(peek(k_out), 11u) << "the caller went on in the same run";
    EXPECT_EQ(ctx.pc, 0u);

    s_call_leaves = 0x80040000u;
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    EXPECT_EQ(g_nl_exit_code, 12);
    EXPECT_EQ(ctx.pc, 0x80040000u);
}

TEST_F(DirtyCalls, ARefusalInsideACalleeDoesNotStopTheCaller) {
    s_callee_refuses = 1;
    poke_caller(jal(0x80030000u));
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    EXPECT_EQ(peek(k_out), 11u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, 0u);
}

TEST_F(DirtyCalls, AnEnabledPendingInterruptIsTakenAtEntry) {
    poke(k_game, {addiu(t0, zero, 1), jr(ra), nop()});
    i_stat = 1;
    i_mask = 1;
    ctx.cop0[PSX_COP0_SR] = 0x401;
    s_redirect = 0x80000080u;
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    ASSERT_EQ(s_checks_at.size(), 1u);
    EXPECT_EQ(s_checks_at[0], k_game);
    EXPECT_EQ(ctx.pc, 0x80000080u);
    EXPECT_EQ(ctx.gpr[t0], 0u) << "no instruction ran";
}

TEST_F(DirtyCalls, EnablingAPendingSoftwareInterruptChecksAtOnce) {
    ctx.cop0[PSX_COP0_CAUSE] = 0x100;
    ctx.gpr[t0] = 0x101;
    EXPECT_EQ(exec(k_game, mtc0(t0, PSX_COP0_SR)), 0);
    ASSERT_EQ(s_checks.size(), 1u);
    EXPECT_EQ(s_checks[0].safe, k_game + 4);
    EXPECT_EQ(g_dirty_safe_resume_pc, 0u);
    s_redirect = 0x80000080u;
    EXPECT_EQ(exec(k_game, mtc0(t0, PSX_COP0_SR)), 1);
    EXPECT_EQ(ctx.pc, 0x80000080u);
    // In a delay slot the branch's own check at its target takes it.
    s_checks.clear();
    poke(k_game + 4, {mtc0(t0, PSX_COP0_SR)});
    EXPECT_EQ(exec(k_game, beq(zero, zero, 4)), 1);
    EXPECT_EQ(s_checks.size(), 0u);
    EXPECT_EQ(ctx.pc, k_game + 20);
}

TEST_F(DirtyCalls, ASystemCallInADelaySlotIsTheBranchsException) {
    poke(k_game + 4, {syscall()});
    s_syscall_moves_to = 0x80001234u;
    EXPECT_EQ(exec(k_game, beq(zero, zero, 4)), 1);
    EXPECT_EQ(s_syscall_pc, k_game);
    EXPECT_EQ(s_syscall_cause & 0x80000000u, 0x80000000u);
    EXPECT_EQ(ctx.pc, 0x80001234u) << "the branch left the handler's continuation";
    // A service that completes leaves BD as it was and the branch goes on.
    s_syscall_moves_to = 0;
    ctx.cop0[PSX_COP0_CAUSE] = 0;
    EXPECT_EQ(exec(k_game, beq(zero, zero, 4)), 1);
    EXPECT_EQ(ctx.pc, k_game + 20);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0u);
}

TEST_F(DirtyCalls, TheRecursionGuardTripsOnce) {
    poke(k_game, {jr(ra), nop()});
    g_psx_dispatch_depth = 256;
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    g_psx_dispatch_depth = 257;
    try {
        dirty_ram_dispatch(&ctx, k_game, 0);
        ADD_FAILURE() << "no halt";
    } catch (const FakeFatalHalt& h) {
        EXPECT_NE(h.message.find("dispatch recursion guard tripped"), std::string::npos);
    }
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
}

TEST_F(DirtyCalls, TheSentinelInsideAHandlerLeavesIt) {
    // The fake exception code reports "not in an exception"; the sentinel is
    // then only counted.
    EXPECT_EQ(dirty_ram_dispatch(&ctx, PSX_EXC_SENTINEL, 0), 1);
    EXPECT_EQ(g_sentinel_reach_traps, 1u);
}

int overlay_returns_77(CPUState* ctx, uint32_t address) {
    if (address != 0x80031000u) return 0;
    ctx->gpr[v0] = 77;
    return 1;
}

// The call/return watch: a register call inside the armed window is recorded
// with the state before it and completed with how it ended.
TEST_F(DirtyCalls, TheCallReturnWatchRecordsHowEachRegisterCallEnded) {
    struct Case {
        const char* name;
        void (*native)(CPUState*);  // the compiled function at k_fn, when set
        uint32_t target;
        uint32_t leaves;    // the pc word a nested dispatch leaves
        bool redirect;      // the interrupt check after the return sends the guest away
        bool replay;
        uint32_t path;
        uint32_t v0_after;  // 0: not checked
    };
    const Case cases[] = {
        {"compiled, returned", returns_with_pc_zero, k_fn, 0, false, false, 5, 98},
        {"compiled, returned, then redirected", returns_with_pc_zero, k_fn, 0, true, false, 5 + 256, 98},
        {"compiled, left the return address", returns_through_pc_word, k_fn, 0, false, false, 3, 99},
        {"compiled, broke the stack", breaks_the_stack, k_fn, 0, false, false, 4, 97},
        {"overlay code, returned", nullptr, 0x80031000u, 0, false, false, 10, 77},
        {"through the dispatcher, returned", nullptr, 0x80030000u, 0, false, false, 13, 11},
        {"through the dispatcher, returned, then redirected", nullptr, 0x80030000u, 0, true, false, 13 + 256, 11},
        {"through the dispatcher, elsewhere", nullptr, 0x80030000u, 0x80040000u, false, false, 12, 11},
        {"interpreted in the same run", nullptr, k_game + 0x800, 0, false, false, 14, 0},
        {"left to the replay's loop", nullptr, k_game + 0x800, 0, false, true, 1, 0},
    };
    const PsxOverlayLoaderHooks loader = g_psx_overlay_loader;
    g_psx_overlay_loader.call_native = overlay_returns_77;
    poke(k_game + 0x800, {jr(ra), nop()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_native.clear();
        if (c.native) add_native(c.native);
        s_call_leaves = c.leaves;
        s_redirect = c.redirect ? 0x80000080u : 0;
        g_psx_call_bail = 0;
        trace_ring_clear(g_callret_ring);
        g_callret_lo = k_game;
        g_callret_hi = k_game + 0x100;
        poke_caller(jalr(ra, t5));
        ctx.gpr[t5] = c.target;
        if (c.replay) {
            g_ls_replay_active = 1;
            g_unsupported_seen = 0;  // as a replay's loop starts each step
            EXPECT_EQ(exec(k_game + 4, jalr(ra, t5)), 1);
            g_ls_replay_active = 0;
        } else {
            dirty_ram_dispatch(&ctx, k_game, 0);
        }
        ASSERT_EQ(trace_ring_total(g_callret_ring), 1u);
        const CallRetRecord& r = *trace_ring_at(g_callret_ring, 0);
        EXPECT_EQ(r.pc, k_game + 4);
        EXPECT_EQ(r.tgt, c.target);
        EXPECT_EQ(r.sp_b, 0x801FFF00u);
        EXPECT_EQ(r.ra_b, k_game + 12);
        EXPECT_EQ(r.path, c.path);
        if (c.v0_after) {
            EXPECT_EQ(r.v0_a, c.v0_after);
        }
        EXPECT_EQ(r.bail, c.path == 4 ? 1u : 0u);
        if (c.path == 14) {
            EXPECT_EQ(r.pc_a, c.target);
        }
    }
    // Outside the window, or armed with an empty one, nothing is recorded; a JAL never is.
    s_native.clear();
    s_calls.clear();
    s_call_leaves = 0;
    s_redirect = 0;
    g_psx_call_bail = 0;
    trace_ring_clear(g_callret_ring);
    for (const auto& [lo, hi, insn] : {std::tuple{k_game + 8, k_game + 0x100, jalr(ra, t5)},
                                       std::tuple{k_game + 0x100, k_game, jalr(ra, t5)},
                                       std::tuple{k_game, k_game + 0x100, jal(0x80030000u)}}) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        poke_caller(insn);
        ctx.gpr[t5] = 0x80030000u;
        dirty_ram_dispatch(&ctx, k_game, 0);
    }
    EXPECT_EQ(trace_ring_total(g_callret_ring), 0u);
    EXPECT_EQ(s_calls.size(), 6u) << "every call was made";
    g_callret_lo = g_callret_hi = 0;
    g_psx_overlay_loader = loader;
}

// The one-record logs: the last instruction, and the last transfer, that the
// run loop executed at a pc inside the gate.
TEST_F(DirtyCalls, TheLogsKeepTheLastStepsInsideTheGate) {
    add_native(returns_with_pc_zero);
    struct Case {
        const char* name;
        uint32_t lo, hi;
        bool frozen;
        uint64_t insns, flows;  // records written
    };
    // The caller: or s0,ra,zero; jal k_fn; nop; lui; sw; jr s0; nop (the JAL's
    // slot runs inside the JAL, the callee natively).
    const Case cases[] = {
        {"closed", 0, 0, false, 0, 0},
        {"the first word", k_game, k_game + 4, false, 1, 0},
        {"up to the call", k_game, k_game + 8, false, 2, 1},
        {"the whole caller", k_game, k_game + 28, false, 5, 2},
        {"reversed", k_game + 28, k_game, false, 0, 0},
        {"frozen", k_game, k_game + 28, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dirty_ram_logs_reset();
        g_insn_gate_lo = c.lo;
        g_insn_gate_hi = c.hi;
        g_insn_log_frozen = c.frozen;
        poke_caller(jal(k_fn));
        ctx.gpr[s0] = 0x1234u;
        EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
        EXPECT_EQ(peek(k_out), 98u) << "logging changes nothing";
        EXPECT_EQ(g_dirty_ram_insn_log_seq, c.insns);
        EXPECT_EQ(g_dirty_ram_flow_log_seq, c.flows);
    }
    g_insn_log_frozen = 0;

    dirty_ram_logs_reset();
    g_insn_gate_lo = k_game;
    g_insn_gate_hi = k_game + 4;
    poke_caller(jal(k_fn));
    ctx.gpr[s0] = 0x1234u;
    ctx.gpr[a0] = 0xA0;
    dirty_ram_dispatch(&ctx, k_game, 0);
    const DirtyRamInsnLog& i = g_dirty_ram_insn_log;
    EXPECT_EQ(i.pc, k_game);
    EXPECT_EQ(i.insn, or_(s0, ra, zero));
    EXPECT_EQ(i.next_pc, k_game + 4);
    EXPECT_EQ(i.target, 0u);
    EXPECT_EQ(i.before_s0, 0x1234u);
    EXPECT_EQ(i.after_s0, 0u);
    EXPECT_EQ(i.a0, 0xA0u);
    EXPECT_EQ(i.sp, 0x801FFF00u);
    EXPECT_EQ(i.transferred, 0u);

    // The call that came back: its target, and the return address next.
    g_insn_gate_hi = k_game + 8;
    poke_caller(jal(k_fn));
    dirty_ram_dispatch(&ctx, k_game, 0);
    EXPECT_EQ(i.pc, k_game + 4);
    EXPECT_EQ(i.target, k_fn);
    EXPECT_EQ(i.next_pc, k_game + 12);
    EXPECT_EQ(i.transferred, 1u);
    EXPECT_EQ(i.v0, 98u) << "the registers after the call";
    const DirtyRamFlowLog& f = g_dirty_ram_flow_log;
    EXPECT_EQ(f.seq, g_dirty_ram_flow_log_seq - 1);
    EXPECT_EQ(f.pc, k_game + 4);
    EXPECT_EQ(f.target, k_fn);
    EXPECT_EQ(f.ra, k_game + 12);

    // A marker goes into the instruction log unless it is frozen.
    const uint64_t seq = g_dirty_ram_insn_log_seq;
    dirty_ram_log_marker(0xFEEDu);
    EXPECT_EQ(i.pc, 0xFEEDu);
    EXPECT_EQ(i.seq, seq);
    g_insn_log_frozen = 1;
    dirty_ram_log_marker(0xBEEFu);
    EXPECT_EQ(g_dirty_ram_insn_log_seq, seq + 1);
    g_insn_log_frozen = 0;
    g_insn_gate_lo = g_insn_gate_hi = 0;
}

TEST(DirtyCallsDefaults, StackLimitIs700KiB) { EXPECT_EQ(interp_mixed_stack_limit(), 700u * 1024u); }

// Each suite below runs with one switch set (tests/exec/CMakeLists.txt).
class DirtyEntryPollOffEnv : public DirtyCalls {};
TEST_F(DirtyEntryPollOffEnv, NoCheckAtEntryEvenWithAnInterruptPending) {
    poke(k_game, {jr(ra), nop()});
    i_stat = 1;
    i_mask = 1;
    ctx.cop0[PSX_COP0_SR] = 0x401;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    EXPECT_TRUE(s_checks_at.empty());
}

class DirtyRecursionLimitEnv : public DirtyCalls {};
TEST_F(DirtyRecursionLimitEnv, SmallLimitsBecome32) {
    poke(k_game, {jr(ra), nop()});
    g_psx_dispatch_depth = 32;
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k_game, 0), 1);
    g_psx_dispatch_depth = 33;
    EXPECT_THROW(dirty_ram_dispatch(&ctx, k_game, 0), FakeFatalHalt);
}

TEST(DirtyStackKbEnv, SmallLimitsBecome64KiB) { EXPECT_EQ(interp_mixed_stack_limit(), 64u * 1024u); }

}  // namespace
