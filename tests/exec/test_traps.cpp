/*
 * Tests what happens on guest traps and on jumps to addresses without generated code. A SYSCALL
 * either completes in place or enters the exception vector, where a recording BIOS backend notes
 * the address instead of running guest code. Fatal traps end in a halt thrown as a C++ exception.
 * For unknown targets, instruction words are written to RAM, and the handler must follow them as a
 * jump stub, return to the top with pc 0, or report and halt. The last two tests build their own
 * memory without the fixture.
 */
#include <gtest/gtest.h>

#include "core/cpu_state.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"
#include "tests/core/bus_fixture.h"

namespace {

uint32_t g_dispatched = 0;
uint32_t g_epc_seen = 0;
void record_trap_dispatch(CPUState* ctx, uint32_t a) {
    g_dispatched = a;
    g_epc_seen = ctx->cop0[PSX_COP0_EPC];
}
const PsxBiosImage k_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TEST", 1};
// With the recorder as its dispatcher, a vector entered by a trap is noted and control comes
// straight back to the test.
const PsxBiosBackend k_backend = {&k_image, record_trap_dispatch, nullptr, nullptr, 0, nullptr};

class Traps : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        cpu_state_init(&ctx);
        ASSERT_EQ(psx_bios_activate(&k_backend), 1);
        g_dispatched = 0;
    }
    // Guest words at a.
    static void code(uint32_t a, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) psx_write_word(a, w), a += 4;
    }
    // The message of the fatal halt the call ends in, and the crash file's text.
    template <class F>
    std::string halt_message(F&& f) {
        // The file must equal the message plus one newline, so a test that halts several times
        // also checks that each halt replaces the earlier text.
        try {
            f();
        } catch (const FakeFatalHalt& h) {
            EXPECT_EQ(read_file("psx_crash.txt"), h.message + "\n");
            return h.message;
        }
        ADD_FAILURE() << "no fatal halt";
        return "";
    }
    CPUState ctx{};
    TempDir m_cwd{true};
};

// Call 1 clears bit 0 of SR and keeps bit 10, 0x401 to 0x400, and v0 reports that interrupts were
// on. Call 2 sets both bits, and v0 goes from 7 to 0.
TEST_F(Traps, CriticalSectionCalls) {
    ctx.gpr[4] = 1;
    ctx.cop0[PSX_COP0_SR] = 0x401;
    ctx.pc = 0x80010000;
    EXPECT_EQ(psx_syscall(&ctx, 0), 0);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(ctx.gpr[2], 1u);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 3u);
    ctx.gpr[4] = 2;
    ctx.cop0[PSX_COP0_SR] = 0;
    ctx.gpr[2] = 7;
    EXPECT_EQ(psx_syscall(&ctx, 0), 0);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(g_dispatched, 0u);
}

TEST_F(Traps, OtherSystemCallsEnterTheGuestVector) {
    psx_write_word(0x80, 0x3C1A0000);  // a handler is installed
    struct Case {
        uint32_t f, sr, vector, sr_after;
    };
    // Entering the vector moves the low six SR bits up by two and keeps the rest: 0x401 becomes
    // 0x404. Bit 22 selects the ROM vector 0xBFC00180 over the one in RAM.
    const Case cases[] = {
        {0, 0x00000401, 0x80000080, 0x00000404},
        {7, 0x00400001, 0xBFC00180, 0x00400004},  // BEV set
    };
    for (const Case& c : cases) {
        ctx.gpr[4] = c.f;
        ctx.cop0[PSX_COP0_SR] = c.sr;
        // Just the code field changes: 0x7C gives way to 8 << 2 = 0x20, the SYSCALL code, while
        // bit 31 stays.
        ctx.cop0[PSX_COP0_CAUSE] = 0x8000007C;  // BD and an old exception code
        ctx.pc = 0x8001234C;
        EXPECT_EQ(psx_syscall(&ctx, 0), 1);
        EXPECT_EQ(g_dispatched, c.vector);
        EXPECT_EQ(g_epc_seen, 0x8001234Cu);
        EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x80000020u);
        EXPECT_EQ(ctx.cop0[PSX_COP0_SR], c.sr_after);
    }
}

// No handler word is written at 0x80 here, so the SYSCALL 0 that entered the vector in the test
// above halts instead. BREAK gets its address as an argument; the other two report ctx.pc, which
// must be set first.
TEST_F(Traps, FatalTrapMessages) {
    ctx.pc = 0x80010010;
    ctx.gpr[4] = 0;
    EXPECT_EQ(halt_message([&] { psx_syscall(&ctx, 0); }), "SYSCALL 0 with no handler @ PC=0x80010010");
    EXPECT_EQ(halt_message([&] { psx_break(&ctx, 0x1C00, 0x80010020); }),
              "BREAK @ PC=0x80010020, code=0x01C00");
    ctx.pc = 0x80010030;
    EXPECT_EQ(halt_message([&] { psx_arith_overflow(&ctx); }), "OVERFLOW @ PC=0x80010030");
}

TEST_F(Traps, MisalignedAccessReportsTheGameCallbackTable) {
    // Eleven words end at 0x800DFF0B, so the mask follows directly. Entry 10 holds 0x100 + 10 =
    // 0x10A.
    for (uint32_t i = 0; i <= 10; ++i) psx_write_word(0x800DFEE0 + 4 * i, 0x100 + i);
    psx_write_word(0x800DFF0C, 0xFFFF);
    ctx.gpr[31] = 0x80012348;
    ctx.gpr[16] = 0x16;
    std::string m = halt_message([&] { psx_unaligned_access(&ctx, 0x80100001, 0x80010040); });
    EXPECT_EQ(m.rfind("ADEL: addr=0x80100001 PC=0x80010040 ra=0x80012348 v0=0x00000000 a0=0x00000000 "
                      "t9=0x00000000 (hit #1)\n  Callback table at 0x800DFEE0: [0]=0x00000100",
                      0),
              0u);
    EXPECT_NE(m.find(" [10]=0x0000010A\n  Mask=0x0000FFFF s0=0x00000016 s1=0x00000000 s2=0x00000000"),
              std::string::npos);
}

// Stubs at an address without generated code, and where they lead.
TEST_F(Traps, UnknownDispatchFollowsJumpStubs) {
    const uint32_t at = 0x80070000;
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        uint32_t pc;
    };
    // A j takes its field times four and keeps the top address bits: 0x20040 * 4 = 0x80100 gives
    // 0x80080100. addiu extends the sign of 0xFFF0, so 0x80010000 - 0x10 = 0x8000FFF0, while ori
    // gives 0x8001FFF0.
    const Case cases[] = {
        {"j", {0x08020040}, 0x80080100},
        {"jr t1", {0x01200008}, 0x80012340},
        {"addiu t2/jr t2/addiu t1", {0x240A00B0, 0x01400008, 0x2409003D}, 0xB0},
        {"lui/addiu/jr", {0x3C088001, 0x2508FFF0, 0x01000008}, 0x8000FFF0},
        {"lui/ori/jr", {0x3C088001, 0x3508FFF0, 0x01000008}, 0x8001FFF0},
        // sll t3, t2, 2 / addu t0, t0, t3 / lw t0, 0x40(t0) / jr t0, and the
        // delay-slot nop form where the jr follows after a zero word.
        {"jump table", {0x3C088008, 0x25080000, 0x000A5880, 0x010B4021, 0x8D080040, 0x01000008}, 0x80055555},
        {"jump table, late jr", {0x3C088008, 0x25080000, 0x000A5880, 0x010B4021, 0x8D080040, 0, 0x01000008},
         0x80055555},
    };
    for (const Case& c : cases) {
        // All eight words are rewritten, so the tail of a longer stub cannot be read as part of
        // the next case.
        for (uint32_t i = 0; i < 8; ++i) psx_write_word(at + 4 * i, i < c.words.size() ? c.words[i] : 0);
        cpu_state_init(&ctx);
        ctx.gpr[9] = 0x80012340;
        ctx.gpr[10] = 3;
        psx_write_word(0x8008000C, 0x80055555);  // table at 0x80080000, index 3
        psx_unknown_dispatch(&ctx, at, at & 0x1FFFFFFF);
        EXPECT_EQ(ctx.pc, c.pc) << c.what;
    }
    EXPECT_EQ(ctx.gpr[9], 0x80012340u);
    code(at, {0x240A00B0, 0x01400008, 0x2409003D});
    psx_unknown_dispatch(&ctx, at, at & 0x1FFFFFFF);
    EXPECT_EQ(ctx.gpr[9], 0x3Du);  // the delay slot's function number
    EXPECT_EQ(spy_count("psx_unknown_dispatch_record"), 0u);
}

// The address is built in t0 but the jump goes through t1. A jr t1 standing first is followed in
// the test above; behind this lui it is not.
TEST_F(Traps, JrOfAnotherRegisterAfterLuiIsNotAStub) {
    code(0x80070000, {0x3C088001, 0x2508FFF0, 0x01200008});
    EXPECT_THROW(psx_unknown_dispatch(&ctx, 0x80070000, 0x70000), FakeFatalHalt);
    EXPECT_EQ(spy_count("psx_unknown_dispatch_record"), 1u);
    EXPECT_EQ(fake_diag().last_dump_reason, "fail_fast_unknown_dispatch");
    EXPECT_NE(read_file("psx_crash.txt").find("FAIL-FAST unknown dispatch: addr=0x80070000 phys=0x00070000"),
              std::string::npos);
}

TEST_F(Traps, UnknownDispatchReturnsForZeroAndTheSentinelAtE10) {
    const uint64_t reach0 = g_sentinel_reach_traps;
    ctx.pc = 0x1234;
    psx_unknown_dispatch(&ctx, 0, 0);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
    ctx.pc = 0x1234;
    psx_unknown_dispatch(&ctx, PSX_EXC_SENTINEL, 0xE10);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_sentinel_reach_traps - reach0, 1u);
    ctx.pc = 0x1234;
    // The same physical address reached without the sentinel value also returns, but does not
    // raise the counter.
    psx_unknown_dispatch(&ctx, 0x80000E10, 0xE10);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(spy_count("psx_unknown_dispatch_record"), 0u);
    // Elsewhere the sentinel goes on to stub recognition at its own address.
    code(PSX_EXC_SENTINEL, {0x08004000});
    psx_unknown_dispatch(&ctx, PSX_EXC_SENTINEL, 0x48);
    EXPECT_EQ(ctx.pc, 0x80010000u);
    EXPECT_EQ(g_sentinel_reach_traps - reach0, 2u);
}

TEST_F(Traps, MisalignedTargetReportScansRamForBothForms) {
    psx_write_word(0x80040000, 0x80010002);
    psx_write_word(0x80040010, 0x80010000);
    std::string m = halt_message([&] { psx_unknown_dispatch(&ctx, 0x80010002, 0x10002); });
    EXPECT_EQ(m.rfind("DISPATCH FATAL: misaligned target 0x80010002\n  aligned form: 0x80010000\n", 0), 0u);
    EXPECT_NE(m.find("dispatch_tail (last 0 of 0):"), std::string::npos);
    EXPECT_NE(m.find("RAM scan for 0x80010002:\n    RAM[0x80040000] = 0x80010002\n"), std::string::npos);
    EXPECT_NE(m.find("RAM scan for 0x80010000:\n    RAM[0x80040010] = 0x80010000\n"), std::string::npos);
}

TEST_F(Traps, MisalignedTargetReportStaysInsideItsBuffer) {
    // 64 copies exceed what the report lists: RAM hits stop at 16 and the dispatch tail at 32 of
    // 1000, numbered from 0, so no row 32 may appear.
    for (uint32_t a = 0; a < 64; ++a) psx_write_word(0x80040000 + 4 * a, 0x80010002);
    fake_diag().dispatch_seq = 1000;
    std::string m = halt_message([&] { psx_unknown_dispatch(&ctx, 0x80010002, 0x10002); });
    EXPECT_NE(m.find("last 32 of 1000"), std::string::npos);
    EXPECT_EQ(m.find("[ 32]"), std::string::npos);
    size_t hits = 0;
    for (size_t p = m.find("] = 0x80010002"); p != std::string::npos; p = m.find("] = 0x80010002", p + 1)) ++hits;
    EXPECT_EQ(hits, 16u);
    EXPECT_NE(m.find("(not found in 2MB PSX RAM)"), std::string::npos);
    EXPECT_LT(m.size(), 16384u);
}

// Needs fail-fast turned off in the environment, which nothing here does. The target is still
// recorded, but the call returns to the top and writes no crash file.
TEST(TrapsEnv, UnresolvedTargetSurvivesWhenFailFastIsOff) {
    CPUState ctx{};
    cpu_state_init(&ctx);
    TempDir cwd(true);
    ASSERT_TRUE(write_file(cwd.file("bios.bin"), make_bios_image()));
    memory_init(cwd.file("bios.bin").c_str());
    ctx.pc = 0x1234;
    psx_unknown_dispatch(&ctx, 0x80070000, 0x70000);  // RAM holds zeros: no stub
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
    EXPECT_EQ(spy_count("psx_unknown_dispatch_record"), 1u);
    EXPECT_FALSE(file_exists(cwd.file("psx_crash.txt")));
}

// Same target and empty RAM as above, but an empty value does not turn fail-fast off, so the call
// halts.
TEST(TrapsFailFastEnv, SetButEmptyStillHalts) {
    CPUState ctx{};
    cpu_state_init(&ctx);
    TempDir cwd(true);
    ASSERT_TRUE(write_file(cwd.file("bios.bin"), make_bios_image()));
    memory_init(cwd.file("bios.bin").c_str());
    EXPECT_THROW(psx_unknown_dispatch(&ctx, 0x80070000, 0x70000), FakeFatalHalt);
}

}  // namespace
