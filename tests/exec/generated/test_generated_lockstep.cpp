// The CPU guest program generated with lockstep hooks: every block entered
// calls the block-leader hook once, before anything else of the block, and the
// program's results stay those of the reference run.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/generated_stand_ins.h"
#include "core/psx_cycles.h"
#include "exec/generated_abi.h"
#include "exec/ls_shadow.h"
#include "tests/exec/generated/guest_harness.h"
#include "tools/gencode/program.h"

namespace {
std::vector<uint32_t> s_leaders;
}  // namespace

// Counting stand-in for the verifiers' hook.
void record_leader(uint32_t address, CPUState*) { s_leaders.push_back(address); }

namespace {

class GeneratedLockstep : public ::testing::Test {
protected:
    void SetUp() override {
        elf = gencode::load_elf(CPU_BASIC_ELF);
        harness_boot_exe(&ctx, CPU_BASIC_EXE, dir);
        PsxGeneratedStandIns stand_ins = g_psx_stand_ins;
        stand_ins.ls_at_leader = record_leader;
        psx_stand_ins_install(&stand_ins);
        s_leaders.clear();
    }
    void TearDown() override { g_psx_precise_slice = 0; }
    TempDir dir;
    gencode::ElfImage elf;
    CPUState ctx{};
};

}  // namespace

TEST_F(GeneratedLockstep, EveryBlockEnteredCallsTheHookOnceAndResultsAreUnchanged) {
    // With precise slices on and declined, every block start also reports to the
    // slice executor: an independent record of the blocks entered.
    g_psx_precise_slice = 1;
    g_harness.slice_result = 0;
    ctx.gpr[31] = 0;
    ASSERT_GT(harness_run(&ctx, elf.entry), 0);
    ASSERT_FALSE(s_leaders.empty());
    EXPECT_EQ(s_leaders, g_harness.slice_blocks);

    // Only block starts of the generator's own model call it.
    gencode::Program p = gencode::build_program(elf, gencode::read_side_file(CPU_BASIC_SIDE));
    for (uint32_t a : s_leaders) {
        bool leader = std::any_of(p.functions.begin(), p.functions.end(),
                                  [&](const gencode::Function& f) { return f.has_block(a); });
        EXPECT_TRUE(leader) << std::hex << a;
    }

    std::vector<uint32_t> ref = harness_qemu_words(VANDREL_QEMU_MIPSEL, CPU_BASIC_QEMU_ELF);
    ASSERT_EQ(ref.size(), 256u) << "qemu-mipsel did not run the program";
    uint32_t base = harness_symbol(elf, "results");
    for (uint32_t i = 0; i < 256; i++) EXPECT_EQ(harness_ram_word(base + 4 * i), ref[i]) << "result word " << i;
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(GeneratedLockstep, HookPrecedesThePreciseSliceThatRunsTheBlock) {
    g_psx_precise_slice = 1;
    g_harness.slice_result = 1;
    const PsxGameDispatchEntry* row = harness_row(harness_symbol(elf, "flow_leaf"));
    ASSERT_NE(row, nullptr);
    ctx.pc = 0;
    row->fn(&ctx);
    EXPECT_EQ(s_leaders, std::vector<uint32_t>{row->address});
    EXPECT_EQ(g_harness.slice_calls, 1u);
}
