// Coprocessor 2 instructions through code from the generator, against the GTE.
#include <gtest/gtest.h>

#include "tests/exec/generated/guest_harness.h"

TEST(GeneratedGte, TransfersAndACommandReachTheGte) {
    TempDir dir(true);
    CPUState ctx{};
    gencode::ElfImage elf = gencode::load_elf(CPU_GTE_ELF);
    harness_boot_exe(&ctx, CPU_GTE_EXE, dir);
    ctx.gpr[31] = 0;
    ASSERT_GT(harness_run(&ctx, harness_symbol(elf, "test_main")), 0);
    uint32_t r = harness_symbol(elf, "results");
    EXPECT_EQ(harness_ram_word(r + 0), 0xFFFFFFF2u);  // NCLIP: 3*7 + 1*(-3) + 8*(-4)
    EXPECT_EQ(harness_ram_word(r + 4), 0x12345678u);  // VXY0
    EXPECT_EQ(harness_ram_word(r + 8), 0x12345678u);  // RT11RT12
    EXPECT_EQ(harness_ram_word(r + 16), 0xA1B2C3D4u);  // RGBC by LWC2 and SWC2
    EXPECT_EQ(ctx.gte_data[6], 0xA1B2C3D4u);
}
