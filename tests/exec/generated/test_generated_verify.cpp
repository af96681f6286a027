// The per-block lockstep verifier over the CPU program generated with lockstep
// hooks: every recorded block, replayed by the interpreter, ends as the
// generated block did.
#include <gtest/gtest.h>

#include <string>

#include "exec/ls_shadow.h"
#include "tests/exec/generated/guest_harness.h"

TEST(GeneratedVerify, EveryBlockOfTheProgramReplaysWithoutDivergence) {
    TempDir dir;
    gencode::ElfImage elf = gencode::load_elf(CPU_BASIC_ELF);
    CPUState ctx{};
    harness_boot_exe(&ctx, CPU_BASIC_EXE, dir);
    ctx.gpr[31] = 0;
    ls_set_window(0, 10);
    ASSERT_GT(harness_run(&ctx, elf.entry), 0);
    ls_set_window(0, 0);

    char json[8192];
    ASSERT_GT(ls_get_diverge_json(json, sizeof json), 0u);
    std::string report(json);
    EXPECT_NE(report.find("\"found\":0"), std::string::npos) << report;
    size_t at = report.find("\"blocks_checked\":");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_GT(std::stoul(report.substr(at + 17)), 100u) << report;

    // The verifier only observes: the program's results are those of a plain run.
    uint32_t base = harness_symbol(elf, "results");
    EXPECT_EQ(harness_ram_word(base + 4 * 105), 720u);
    EXPECT_EQ(harness_ram_word(base + 4 * 108), 43u);
}
