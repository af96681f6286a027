// Implementation-defined cases and traps through code from the generator.
#include <gtest/gtest.h>

#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "exec/generated_abi.h"
#include "tests/exec/generated/guest_harness.h"
#include "tools/gencode/mips_decode.h"

// Named in the side file as a function without code.
void func_80020000(CPUState* ctx);

namespace {

class GeneratedCorners : public ::testing::Test {
protected:
    void SetUp() override {
        elf = gencode::load_elf(CPU_CORNERS_ELF);
        harness_boot_exe(&ctx, CPU_CORNERS_EXE, dir);
    }
    uint32_t sym(const char* n) { return harness_symbol(elf, n); }
    // Enters the function at its entry, as the dispatcher would.
    void enter(const char* name) {
        const PsxGameDispatchEntry* row = harness_row(sym(name));
        ASSERT_NE(row, nullptr) << name;
        ctx.pc = 0;
        row->fn(&ctx);
    }
    TempDir dir{true};
    gencode::ElfImage elf;
    CPUState ctx{};
};

}  // namespace

TEST_F(GeneratedCorners, DivideCornersAsTheConsoleDoesThem) {
    ctx.gpr[31] = 0;
    ASSERT_GT(harness_run(&ctx, sym("test_main")), 0);
    uint32_t r = sym("results");
    EXPECT_EQ(harness_ram_word(r + 0), 0x80000000u);  // 0x80000000 / -1
    EXPECT_EQ(harness_ram_word(r + 4), 0u);
    EXPECT_EQ(harness_ram_word(r + 8), 1u);  // -5 / 0
    EXPECT_EQ(harness_ram_word(r + 12), 0xFFFFFFFBu);
    EXPECT_EQ(harness_ram_word(r + 16), 0xFFFFFFFFu);  // 5 / 0
    EXPECT_EQ(harness_ram_word(r + 20), 5u);
    EXPECT_EQ(harness_ram_word(r + 24), 0xFFFFFFFFu);  // DIVU 7 / 0
    EXPECT_EQ(harness_ram_word(r + 28), 7u);
    EXPECT_EQ(harness_ram_word(r + 32), 0x80000000u);  // ADDU wraps
    // Every store names itself first: the last one of the body is the ADDU result's.
    uint32_t last_sw = 0, start = sym("test_main");
    for (uint32_t a = start; a < start + elf.find("test_main")->size; a += 4) {
        uint32_t w;
        elf.read_word(a, &w);
        if (gencode::decode(w, a).op == gencode::Op::SW) last_sw = a;
    }
    EXPECT_EQ(g_debug_last_store_pc, last_sw);
}

TEST_F(GeneratedCorners, TrappingAddThatReturnsLeavesTheDestinationUnwritten) {
    g_harness.halt_on_trap = false;
    ctx.gpr[31] = 0x80001230u;
    enter("corner_add_overflow");
    EXPECT_EQ(ctx.gpr[2], 0x1234u);
    EXPECT_EQ(ctx.pc, sym("corner_add_site"));
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_TRUE(g_harness.interrupt_checks.empty());
}

TEST_F(GeneratedCorners, StubHandsItsAddressToTheUnknownTrap) {
    func_80020000(&ctx);
    ASSERT_EQ(g_harness.unknown.size(), 1u);
    EXPECT_EQ(g_harness.unknown[0], 0x80020000u);
    EXPECT_EQ(g_harness.unknown_phys[0], 0x20000u);
    EXPECT_EQ(harness_row(0x80020000u), nullptr);  // stubs have no dispatch row
}

TEST_F(GeneratedCorners, EachInstructionIsChargedOnce) {
    g_psx_icache_active = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 1000;
    ctx.gpr[31] = 0x80001230u;
    // nop, then the invalid word (which is not charged) leaves by the exception vector.
    enter("corner_invalid");
    EXPECT_EQ(psx_cycle_count + g_psx_cyc_batch, 1001u);
    // The overflow path up to and including the ADD, one cycle each.
    g_harness.halt_on_trap = false;
    uint64_t before = psx_cycle_count + g_psx_cyc_batch;
    enter("corner_add_overflow");
    uint32_t n = (sym("corner_add_site") - sym("corner_add_overflow")) / 4 + 1;
    EXPECT_EQ(psx_cycle_count + g_psx_cyc_batch - before, n);
}

TEST_F(GeneratedCorners, TrappingAddHaltsWithItsAddress) {
    char expect[64];
    snprintf(expect, sizeof expect, "arithmetic overflow at pc=%08X", sym("corner_add_site"));
    ctx.gpr[31] = 0;
    EXPECT_EXIT(harness_run(&ctx, sym("corner_add_overflow")), ::testing::ExitedWithCode(1), expect);
}

TEST_F(GeneratedCorners, InvalidWordEntersTheExceptionVector) {
    ctx.cop0[12] = 0x00400001u;
    ctx.cop0[13] = 0x80000000u | 0x7Cu;
    ctx.gpr[31] = 0x80001230u;
    enter("corner_invalid");
    EXPECT_EQ(ctx.cop0[12], 0x00400004u);
    EXPECT_EQ((ctx.cop0[13] >> 2) & 31u, 10u);
    EXPECT_EQ(ctx.cop0[13] & 0x80000000u, 0u);  // BD cleared
    EXPECT_EQ(ctx.cop0[14], sym("corner_invalid_site"));
    EXPECT_EQ(ctx.pc, 0xBFC00180u);
    EXPECT_TRUE(g_harness.interrupt_checks.empty());
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

// The deterministic corners fully interpreted end as the generated run does.
using GeneratedCornersInterpretedEnv = GeneratedCorners;

TEST_F(GeneratedCornersInterpretedEnv, InterpretedRunMatchesGeneratedRun) {
    ctx.gpr[31] = 0;
    ASSERT_GT(harness_run(&ctx, sym("test_main")), 0);
    HarnessRunResult generated = harness_capture(ctx);
    harness_boot_exe(&ctx, CPU_CORNERS_EXE, dir);
    ctx.gpr[31] = 0;
    ASSERT_GT(harness_run_interpreted(&ctx, sym("test_main")), 0);
    EXPECT_EQ(g_dirty_ram_native_handoffs, 0u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, 0u);
    harness_expect_same_run(generated, harness_capture(ctx));
}
