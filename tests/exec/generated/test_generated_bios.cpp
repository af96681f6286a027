// Code of the BIOS form: ROM-address conventions of copied kernel code,
// continuation wrappers and the misaligned-access check.
#include <gtest/gtest.h>

#include "core/psx_cycles.h"
#include "exec/generated_abi.h"
#include "tests/exec/generated/guest_harness.h"

// The kernel body is stored at ROM 0xBFC01000 and runs at RAM 0x500.
void MiniBIOS_func_00000500(CPUState* ctx);
void MiniBIOS_func_00000500_cont_BFC01010(CPUState* ctx);
void MiniBIOS_func_0000051C(CPUState* ctx);
void MiniBIOS_func_1FC00000(CPUState* ctx);

namespace {

class GeneratedBios : public ::testing::Test {
protected:
    void SetUp() override {
        elf = gencode::load_elf(BIOS_MINI_ELF);
        harness_boot(&ctx, elf, dir);
        ctx.gpr[31] = 0x80001230u;
    }
    TempDir dir{true};
    gencode::ElfImage elf;
    CPUState ctx{};
};

}  // namespace

TEST_F(GeneratedBios, EntryRecordsItsNameAddress) {
    MiniBIOS_func_00000500(&ctx);
    EXPECT_EQ(g_psx_last_fn_entry, 0x500u);
    EXPECT_EQ(ctx.gpr[2], 101u);
    EXPECT_EQ(ctx.pc, 0x80001230u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    MiniBIOS_func_1FC00000(&ctx);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00000u);
    EXPECT_EQ(ctx.gpr[2], 7u);
}

TEST_F(GeneratedBios, ContinuationWrapperResumesAtTheBlockOfItsRomAddress) {
    // ROM 0xBFC01010 is RAM 0x510: the block that adds 100 and returns.
    ctx.gpr[2] = 5;
    g_psx_last_fn_entry = 0;
    MiniBIOS_func_00000500_cont_BFC01010(&ctx);
    EXPECT_EQ(ctx.gpr[2], 105u);
    EXPECT_EQ(ctx.pc, 0x80001230u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x500u);  // recorded on resumes too
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(GeneratedBios, MisalignedWordLoadTrapsWithTheRomAddress) {
    ctx.gpr[4] = 0x80000100u;
    EXPECT_EXIT(MiniBIOS_func_0000051C(&ctx), ::testing::ExitedWithCode(1), "unaligned access at pc=BFC0101C");
}
