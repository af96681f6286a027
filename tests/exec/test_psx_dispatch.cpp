#include <gtest/gtest.h>

#include <cstring>

#include <deque>

#include "core/frame_counters.h"
#include "diag/debug_server.h"
#include "exec/fntrace.h"
#include "exec/traps.h"
#include "tests/exec/dispatch_fixture.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"

namespace {

// What each synthetic function saw on entry, and what it leaves.
struct Call {
    uint32_t fn;        // the function's own address
    uint32_t pc_entry;  // pc word on entry (0 entry, else a resume key)
};
std::vector<Call> g_calls;
// What the functions leave, in call order; without a step a function returns
// (pc word 0) with sp and ra unchanged.
struct Step {
    uint32_t pc, sp, ra;  // sp, ra 0: unchanged
};
std::deque<Step> g_script;

void leave(CPUState* ctx, uint32_t self) {
    g_calls.push_back({self, ctx->pc});
    Step st{0, 0, 0};
    if (!g_script.empty()) {
        st = g_script.front();
        g_script.pop_front();
    }
    ctx->pc = st.pc;
    if (st.sp) ctx->gpr[29] = st.sp;
    if (st.ra) ctx->gpr[31] = st.ra;
}

// The physical address the unknown-address trap recorded last.
uint32_t unknown_recorded_physical() {
    for (auto it = spy_log().rbegin(); it != spy_log().rend(); ++it)
        if (it->fn == "psx_unknown_dispatch_record") return static_cast<uint32_t>(it->a[1]);
    return 0xFFFFFFFF;
}
#define FN(a) \
    void fn_##a(CPUState* ctx) { leave(ctx, 0x##a); }
FN(1FC00000)
FN(1FC08000)
FN(1FC0A500)
FN(00000540)
FN(80030000)
FN(8003A000)
FN(80050000)
FN(80012340)
FN(80060000)

std::vector<uint32_t> called() {
    std::vector<uint32_t> v;
    for (const Call& c : g_calls) v.push_back(c.fn);
    return v;
}

class Dispatcher : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        g_calls.clear();
        g_script.clear();
        install({{0x540, 0, fn_00000540},
                 {0x1FC00000, 0, fn_1FC00000},
                 {0x1FC08000, 0, fn_1FC08000},
                 {0x1FC0A500, 0, fn_1FC0A500}},
                {{0x80012340, 0, 0, 1, fn_80012340},
                 {0x80012348, 0x80012348, 0, 1, fn_80012340},
                 {0x80030000, 0, 1, 1, fn_80030000},
                 {0x8003A000, 0, 2, 1, fn_8003A000},
                 {0x80050000, 0, 3, 1, fn_80050000},
                 {0x80060000, 0, 4, 0, fn_80060000}},  // no code ranges: never native
                {{0x80012340, 0x20}, {0x80030000, 0x40}, {0x8003A000, 0x40}, {0x80050000, 0x40}});
        ctx.gpr[29] = 0x801FFF00;
    }
};

TEST_F(Dispatcher, ResetVectorRunsItsBiosRow) {
    psx_dispatch(&ctx, 0xBFC00000);
    EXPECT_EQ(called(), std::vector<uint32_t>{0x1FC00000});
    EXPECT_EQ(g_calls[0].pc_entry, 0u);
    EXPECT_EQ(g_dispatch_static_hits, 1u);
    EXPECT_EQ(g_debug_current_func_addr, 0x1FC00000u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatcher, KernelVectorStubRunsInline) {
    const uint32_t stub[] = {0x3C08BFC1, 0x25088000, 0x01000008, 0};
    for (int i = 0; i < 4; ++i) psx_write_word(0xB0 + 4 * i, stub[i]);
    uint64_t before = psx_get_cycle_count();
    psx_dispatch(&ctx, 0x800000B0);
    EXPECT_EQ(ctx.gpr[8], 0xBFC08000u);  // the low half is sign-extended
    EXPECT_EQ(psx_get_cycle_count() - before, 4u);
    EXPECT_EQ(called(), std::vector<uint32_t>{0x1FC08000});
}

TEST_F(Dispatcher, OtherWordsAtAVectorReachTheUnknownTrapWithTheFoldedKey) {
    // The rest is not the stub; written behind the bus's back so the page stays
    // clean and the interpreter declines it.
    uint32_t word = 0x3C08BFC1;
    std::memcpy(memory_get_ram_ptr() + 0xB0, &word, 4);
    EXPECT_THROW(psx_dispatch(&ctx, 0x800000B0), FakeFatalHalt);
    EXPECT_EQ(spy_count("psx_unknown_dispatch_record"), 1u);
    EXPECT_EQ(unknown_recorded_physical(), 0xB0u);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Dispatcher, KernelRowsRunOnlyWhileBlessed) {
    psx_dispatch(&ctx, 0xBFC1E514);  // ROM copy of the kernel folds to its RAM key
    psx_dispatch(&ctx, 0x80000540);
    EXPECT_EQ(called(), (std::vector<uint32_t>{0x540, 0x540}));
    psx_write_word(0x600, ~psx_read_word(0x600));  // the kernel body changed in RAM
    EXPECT_THROW(psx_dispatch(&ctx, 0x80000540), FakeFatalHalt);
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(unknown_recorded_physical(), 0x540u);
}

TEST_F(Dispatcher, GameRowsRunEntriesAndResumePoints) {
    psx_dispatch(&ctx, 0x80012340);
    psx_dispatch(&ctx, 0x00012348);  // a resume row, reached from any segment
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].pc_entry, 0u);
    EXPECT_EQ(g_calls[1].fn, 0x80012340u);
    EXPECT_EQ(g_calls[1].pc_entry, 0x80012348u);
    EXPECT_EQ(g_dispatch_static_hits, 0u);
}

TEST_F(Dispatcher, GameTableLookups) {
    EXPECT_EQ(psx_game_is_function_entry(0x80012340), 1);
    EXPECT_EQ(psx_game_is_function_entry(0x80012348), 1);
    EXPECT_EQ(psx_game_is_function_entry(0x80012344), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80012340), 1);
    EXPECT_EQ(psx_game_text_native_ok_full(0xA0012348), 1);
    EXPECT_EQ(psx_game_text_native_ok(0x80012341), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80060000), 0);  // a row without code ranges
    EXPECT_EQ(psx_game_address_in_text(0x80010000), 1);
    EXPECT_EQ(psx_game_address_in_text(0x800957FF), 1);
    EXPECT_EQ(psx_game_address_in_text(0x80095800), 0);
    psx_write_word(0x12344, ~psx_read_word(0x12344));  // code of the function changed
    EXPECT_EQ(psx_game_text_native_ok(0x80012348), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&ctx, 0x80012340), 0);
    EXPECT_TRUE(g_calls.empty());
}

// The interpreter's per-instruction ask: only words where a row starts can be
// native, whichever table is in use, at every mirror of the address.
TEST_F(Dispatcher, TheFullNativeAskFollowsTheTableInUse) {
    for (uint32_t a : {0x80012340u, 0xA0012348u, 0x00012340u}) EXPECT_EQ(psx_game_text_native_ok_full(a), 1) << a;
    for (uint32_t a : {0x80012344u, 0x80012341u, 0x80060000u, 0x9FC00000u})
        EXPECT_EQ(psx_game_text_native_ok_full(a), 0) << a;
    m_game_rows[0].address = 0x80012344;  // the same table object, rows rewritten and put in use again
    m_game_rows[0].range_index = 0;
    psx_game_table_use(&m_game);
    EXPECT_EQ(psx_game_text_native_ok_full(0x80012344), 1);
    EXPECT_EQ(psx_game_text_native_ok_full(0x80012340), 0);
    psx_game_table_use(nullptr);
    EXPECT_EQ(psx_game_text_native_ok_full(0x80012344), 0);
}

TEST_F(Dispatcher, RowsNamingRangesOutsideTheTableAreNeverNative) {
    m_game_rows[0].range_index = 4;  // one past the last range
    m_game_rows[2].range_count = 0xFFFFFFFF;
    EXPECT_EQ(psx_game_text_native_ok(0x80012340), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80030000), 0);
}

TEST_F(Dispatcher, ShellCopyBeforeGameStartRunsTheBiosRowWhenRamDiffersFromTheImage) {
    psx_write_word(0x30000, 0x12345678);  // the BIOS copied its shell over the image
    psx_dispatch(&ctx, 0x80030000);
    psx_dispatch(&ctx, 0x80230000);  // a mirror folds to the same key
    EXPECT_EQ(called(), (std::vector<uint32_t>{0x1FC0A500, 0x1FC0A500}));
}

TEST_F(Dispatcher, ShellCopyHoldingTheExecutableRunsTheGameFunctionFirst) {
    psx_dispatch(&ctx, 0x80030000);
    EXPECT_EQ(called(), std::vector<uint32_t>{0x80030000});
}

TEST_F(Dispatcher, DirtyGameTextIsAskedBeforeTheBiosTable) {
    // A BIOS row on the key of a game address wins until the page is dirty.
    m_bios_rows.insert(m_bios_rows.begin() + 1, {0x50000, 0, fn_1FC00000});
    m_table.rows = m_bios_rows.data();
    m_table.row_count++;
    psx_dispatch(&ctx, 0x80050000);
    EXPECT_EQ(called(), std::vector<uint32_t>{0x1FC00000});
    dirty_ram_mark_executable_range(0x50000, 0x40);
    psx_dispatch(&ctx, 0x80050000);
    EXPECT_EQ(called(), (std::vector<uint32_t>{0x1FC00000, 0x80050000}));
}

TEST_F(Dispatcher, HighLevelHookReturnsToRa) {
    g_psx_bios_hle_hook = [](CPUState*, uint32_t phys) { return phys == 0x1FC00000 ? 1 : 0; };
    ctx.gpr[31] = 0x80012348;
    psx_dispatch(&ctx, 0xBFC00000);
    ASSERT_EQ(called(), std::vector<uint32_t>{0x80012340});
    EXPECT_EQ(g_calls[0].pc_entry, 0x80012348u);
    EXPECT_EQ(g_dispatch_static_hits, 0u);
}

TEST_F(Dispatcher, CallReturnsWhenPcAndStackAreBack) {
    g_script = {{0x80012348, 0, 0}};
    psx_dispatch_call(&ctx, 0x80050000, 0x80012348);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(called(), std::vector<uint32_t>{0x80050000});
}

TEST_F(Dispatcher, CallWithAnotherStackGoesOnDispatchingAtTheReturnAddress) {
    // The resume point runs inside the same activation, which returns once the
    // stack is back.
    g_script = {{0x80012348, 0x801FFE00, 0}, {0x80012348, 0x801FFF00, 0}};
    psx_dispatch_call(&ctx, 0x80050000, 0x80012348);
    ASSERT_EQ(called(), (std::vector<uint32_t>{0x80050000, 0x80012340}));
    EXPECT_EQ(g_calls[1].pc_entry, 0x80012348u);
    EXPECT_EQ(ctx.pc, 0u);
}

TEST_F(Dispatcher, ScratchpadStackCountsAsReturnedWhenRaAgrees) {
    g_script = {{0x80012348, 0x1F800100, 0x80012348}};
    psx_dispatch_call(&ctx, 0x80050000, 0x80012348);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(called(), std::vector<uint32_t>{0x80050000});
}

TEST_F(Dispatcher, BrokenReturnRaisesAndFlattensABail) {
    ctx.gpr[31] = 0xBFC00000;  // the callee returns with pc 0 and a foreign ra
    g_script = {{0, 0, 0}, {0x80012348, 0, 0}};
    psx_dispatch_call(&ctx, 0x80050000, 0x80012348);
    EXPECT_EQ(g_psx_bail_first, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 1u);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(called(), (std::vector<uint32_t>{0x80050000, 0x1FC00000}));
}

// A host frame that makes a nested call, as interpreted code calling native code does.
uint32_t g_nested_bail_seen = 0;
void fn_nesting(CPUState* ctx) {
    psx_dispatch_call(ctx, 0x8003A000, 0x80012348);  // runs fn_8003A000, which raises a bail
    g_nested_bail_seen = g_psx_call_bail;
}
void fn_raise_bail(CPUState* ctx) {
    g_calls.push_back({0xBA11, ctx->pc});
    g_psx_call_bail = 1;
    ctx->pc = 0x80030000;
}

TEST_F(Dispatcher, NestedActivationLeavesOnABailAndTheOutermostFlattensIt) {
    m_bios_rows[1].fn = fn_nesting;  // 0x1FC00000
    m_game_rows[3].fn = fn_raise_bail;
    psx_dispatch(&ctx, 0xBFC00000);
    EXPECT_EQ(g_nested_bail_seen, 1u);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(g_psx_bail_flattened, 1u);
    EXPECT_EQ(called(), (std::vector<uint32_t>{0xBA11, 0x80030000}));
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatcher, BailFoundByItsActivationIsResolved) {
    m_game_rows[3].fn = [](CPUState* ctx) {
        g_psx_call_bail = 1;
        ctx->pc = 0x80012348;
    };
    psx_dispatch_call(&ctx, 0x8003A000, 0x80012348);
    EXPECT_EQ(g_psx_bail_resolved, 1u);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(ctx.pc, 0u);
}

TEST_F(Dispatcher, DispatchToZeroReturnsAtOnce) {
    psx_dispatch(&ctx, 0);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(spy_count("psx_unknown_dispatch_record"), 0u);
}

// Last: the game start cannot be undone in this process.
TEST_F(Dispatcher, ShellCopyAfterGameStartAsksModifiedRamDispatchFirst) {
    psx_write_word(0x30000, 0xFFFFFFFF);
    fntrace_mark_game_started(&ctx);
    psx_dispatch(&ctx, 0x80030000);  // changed to a word the interpreter declines: the BIOS row runs
    register_text_image();
    psx_dispatch(&ctx, 0x80030000);
    EXPECT_EQ(called(), (std::vector<uint32_t>{0x1FC0A500, 0x80030000}));
}

}  // namespace
