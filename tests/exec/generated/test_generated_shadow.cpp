// The load/store shadow across the two ways of running guest code: the CPU
// program recorded while the interpreter runs it, then replayed by its
// generated code from the same starting state.
#include <gtest/gtest.h>

#include "exec/dirty_ram_interp.h"
#include "exec/ls_shadow.h"
#include "tests/exec/generated/guest_harness.h"

namespace {

struct ReplayOutcome {
    int ok = 0;
    uint32_t consumed = 0, kind = 0, pc = 0, address = 0, expected = 0, actual = 0;
};

// Runs under PSX_FORCE_INTERP=1, so the modified-RAM dispatch interprets all of it.
class GeneratedShadowEnv : public ::testing::Test {
protected:
    void SetUp() override {
        elf = gencode::load_elf(CPU_BASIC_ELF);
        harness_boot_exe(&ctx, CPU_BASIC_EXE, dir);
        ctx.gpr[31] = 0;
        start = ctx;
    }
    void TearDown() override { ls_shadow_abort(); }

    // Records the interpreter's run of the whole program; returns the entry count.
    uint32_t record_interpreted(uint32_t entry) {
        EXPECT_EQ(ls_shadow_record_begin(), 1);
        uint64_t insns = g_dirty_ram_insns_run;
        EXPECT_GT(harness_run_interpreted(&ctx, entry), 0);
        EXPECT_GT(g_dirty_ram_insns_run - insns, 1000u);
        uint32_t count = 0;
        int exception = 1;
        EXPECT_EQ(ls_shadow_record_end(&count, &exception), 1);
        EXPECT_EQ(exception, 0);
        return count;
    }
    ReplayOutcome replay_generated(const CPUState& from, uint32_t entry) {
        ctx = from;
        ReplayOutcome r;
        EXPECT_EQ(ls_shadow_replay_begin(), 1);
        EXPECT_GT(harness_run(&ctx, entry), 0);
        r.ok = ls_shadow_replay_end(&r.consumed, &r.kind, &r.pc, &r.address, &r.expected, &r.actual);
        return r;
    }

    TempDir dir;
    gencode::ElfImage elf;
    CPUState ctx{};
    CPUState start{};
};

}  // namespace

TEST_F(GeneratedShadowEnv, GeneratedReplayMatchesTheInterpretersRecord) {
    uint32_t count = record_interpreted(elf.entry);
    ASSERT_GT(count, 500u);
    std::vector<uint8_t> ram_after_record = harness_capture(ctx).ram;

    ReplayOutcome r = replay_generated(start, elf.entry);
    EXPECT_EQ(r.ok, 1) << "kind " << r.kind << " pc 0x" << std::hex << r.pc << " addr 0x" << r.address
                       << " expected 0x" << r.expected << " actual 0x" << r.actual;
    EXPECT_EQ(r.consumed, count);
    EXPECT_EQ(r.kind, 0u);
    // A replay writes nothing: RAM is as the recorded run left it.
    EXPECT_EQ(harness_capture(ctx).ram, ram_after_record);
}

TEST_F(GeneratedShadowEnv, InjectedDivergentWriteIsReportedAsAValueMismatch) {
    record_interpreted(elf.entry);
    // The program's entry saves the return address first: replaying with another
    // one makes that store differ in value at the same address.
    CPUState changed = start;
    changed.gpr[31] = 0x80012344u;
    ReplayOutcome r = replay_generated(changed, elf.entry);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.kind, static_cast<uint32_t>(LS_MISMATCH_WRITE_VAL));
    EXPECT_EQ(r.address & 0xFFFF0000u, start.gpr[29] & 0xFFFF0000u) << std::hex << r.address;
    EXPECT_TRUE((r.expected == 0x80012344u && r.actual == 0) || (r.expected == 0 && r.actual == 0x80012344u))
        << std::hex << r.expected << " " << r.actual;
}

TEST_F(GeneratedShadowEnv, InjectedStoreToAnotherAddressIsReportedAsAnAddressMismatch) {
    // Entered past the start code, which sets the stack pointer: another stack
    // pointer moves every store of the body's frame.
    uint32_t body = harness_symbol(elf, "test_main");
    ctx.gpr[29] = start.gpr[29] = 0x801FFFF0u;
    record_interpreted(body);
    CPUState changed = start;
    changed.gpr[29] -= 0x100;
    ReplayOutcome r = replay_generated(changed, body);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.kind, static_cast<uint32_t>(LS_MISMATCH_WRITE_ADDR));
}
