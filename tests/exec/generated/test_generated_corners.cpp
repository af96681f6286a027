// Implementation-defined cases and traps through code from the generator.
#include <gtest/gtest.h>

#include "core/psx_cycles.h"
#include "tests/exec/generated/guest_harness.h"

namespace {

class GeneratedCorners : public ::testing::Test {
protected:
    void SetUp() override {
        elf = gencode::load_elf(CPU_CORNERS_ELF);
        harness_boot_exe(&ctx, CPU_CORNERS_EXE, dir);
    }
    uint32_t sym(const char* n) { return harness_symbol(elf, n); }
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
    const PsxGameDispatchEntry* row = harness_row(sym("corner_invalid"));
    ASSERT_NE(row, nullptr);
    ctx.pc = 0;
    row->fn(&ctx);
    EXPECT_EQ(ctx.cop0[12], 0x00400004u);
    EXPECT_EQ((ctx.cop0[13] >> 2) & 31u, 10u);
    EXPECT_EQ(ctx.cop0[13] & 0x80000000u, 0u);  // BD cleared
    EXPECT_EQ(ctx.cop0[14], sym("corner_invalid_site"));
    EXPECT_EQ(ctx.pc, 0xBFC00180u);
    EXPECT_TRUE(g_harness.interrupt_checks.empty());
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}
