// The pure CPU guest program through code from the generator, driven without
// the dispatcher: its results, and the contract of the generated form.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/generated_abi.h"
#include "tests/exec/generated/guest_harness.h"
#include "tools/gencode/mips_decode.h"

namespace {

class GeneratedCpu : public ::testing::Test {
protected:
    void SetUp() override {
        // The ELF supplies symbols and the instruction words that the tests decode; the guest's
        // RAM is loaded from the EXE.
        elf = gencode::load_elf(CPU_BASIC_ELF);
        harness_boot_exe(&ctx, CPU_BASIC_EXE, dir);
    }
    uint32_t sym(const char* n) { return harness_symbol(elf, n); }
    // Calls one generated function as the dispatcher would, with the pc word given.
    void call(uint32_t address, uint32_t pc_word) {
        const PsxGameDispatchEntry* row = harness_row(address);
        ASSERT_NE(row, nullptr);
        ctx.pc = pc_word;
        row->fn(&ctx);
    }
    TempDir dir;
    gencode::ElfImage elf;
    CPUState ctx{};
};

}  // namespace

TEST_F(GeneratedCpu, ProgramMatchesQemuAndKnownWords) {
    // With ra at 0 the program's last return leaves a pc word of 0, which is what ends
    // harness_run.
    ctx.gpr[31] = 0;
    ASSERT_GT(harness_run(&ctx, elf.entry), 0);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    std::vector<uint32_t> ref = harness_qemu_words(VANDREL_QEMU_MIPSEL, CPU_BASIC_QEMU_ELF);
    // Checked before the loop because the list is empty when the emulator did not run.
    ASSERT_EQ(ref.size(), 256u) << "qemu-mipsel did not run the program";
    uint32_t base = sym("results");
    for (uint32_t i = 0; i < 256; i++) EXPECT_EQ(harness_ram_word(base + 4 * i), ref[i]) << "result word " << i;
    // Words with known values: sign extension, SWL/SWR merges, the delay slots.
    EXPECT_EQ(harness_ram_word(base + 4 * 32), 0xFFFFFF80u);  // LB 0x80
    EXPECT_EQ(harness_ram_word(base + 4 * 33), 0x00000080u);  // LBU 0x80
    // In little-endian order SWL at offset 1 stores the upper two bytes of 0x11223344 into bytes 1
    // and 0, and keeps bytes 3 and 2.
    EXPECT_EQ(harness_ram_word(base + 4 * 53), 0xAABB1122u);  // SWL at offset 1 over 0xAABBCCDD
    // SWR at offset 1 stores the lower three bytes into bytes 3 to 1, and keeps byte 0.
    EXPECT_EQ(harness_ram_word(base + 4 * 57), 0x223344DDu);  // SWR at offset 1
    EXPECT_EQ(harness_ram_word(base + 4 * 100), 0u);          // JAL's slot saw the new ra
    EXPECT_EQ(harness_ram_word(base + 4 * 104), 0x51u);       // JR ra jumped to the old ra
    EXPECT_EQ(harness_ram_word(base + 4 * 105), 720u);        // 6! across nested calls
    EXPECT_EQ(harness_ram_word(base + 4 * 106), 206u);        // alias entry
    EXPECT_EQ(harness_ram_word(base + 4 * 108), 43u);         // fall-through into the next function
    EXPECT_EQ(harness_ram_word(base + 4 * 160), 0x7FFFFFFFu);  // ADD that does not overflow
    // The shift amount is taken from the low five bits: 36 & 31 = 4, and 0x7FFFFFFF >> 4 =
    // 0x07FFFFFF.
    EXPECT_EQ(harness_ram_word(base + 4 * 167), 0x07FFFFFFu);  // SRAV by 36 shifts by 4
}

TEST_F(GeneratedCpu, EntryRecordsItselfAndResumeDoesNot) {
    uint32_t flow = sym("test_flow");
    // A marker that is no function's address, so an unchanged value shows that nothing was
    // recorded.
    g_psx_last_fn_entry = 0xDEADu;
    ctx.gpr[31] = 0x80001230u;
    call(sym("flow_leaf"), 0);
    EXPECT_EQ(g_psx_last_fn_entry, sym("flow_leaf"));
    EXPECT_EQ(ctx.pc, 0x80001230u);
    EXPECT_EQ(ctx.gpr[2], 0x4Cu);
    // A resume key of test_flow: the block after its first JAL (return address).
    uint32_t resume = 0;
    const gencode::ElfSymbol* s = elf.find("test_flow");
    for (uint32_t a = flow; a < flow + s->size && !resume; a += 4) {
        uint32_t w;
        elf.read_word(a, &w);
        // JAL returns to the address after its delay slot, hence 8 bytes on. The loop condition
        // stops the scan at the first one.
        if (gencode::decode(w, a).op == gencode::Op::JAL) resume = a + 8;
    }
    ASSERT_NE(resume, 0u);
    const PsxGameDispatchEntry* row = harness_row(resume);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->resume_pc, resume);
    g_psx_last_fn_entry = 0xDEADu;
    ctx.gpr[31] = 0;
    // The resume skips the start of the function, so the stack pointer must already point into
    // RAM; this is near the top of the 2 MB.
    ctx.gpr[29] = 0x801FFF00u;
    call(resume, resume);
    EXPECT_EQ(g_psx_last_fn_entry, 0xDEADu);
    EXPECT_NE(ctx.pc, resume);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(GeneratedCpu, UnknownResumeKeyStartsAtTheEntry) {
    ctx.gpr[31] = 0x80001230u;
    // The pc word names no block of flow_leaf. The function must then run from its entry, as it
    // does for 0, and record itself.
    call(sym("flow_leaf"), 0x80FFFFF0u);
    EXPECT_EQ(g_psx_last_fn_entry, sym("flow_leaf"));
    EXPECT_EQ(ctx.pc, 0x80001230u);
}

TEST_F(GeneratedCpu, NestingCountBalancedAndBatchFlushedAtTheOutermostExit) {
    // Starting at 3 acts as a call made while already nested: the count must come back to 3, not
    // to 0.
    for (int32_t before : {0, 3}) {
        g_psx_cyc_bb_defer = before;
        uint64_t clock = psx_cycle_count;
        ctx.gpr[31] = 0x80001230u;
        call(sym("flow_leaf"), 0);
        EXPECT_EQ(g_psx_cyc_bb_defer, before);
        EXPECT_GT(psx_cycle_count, clock);  // the transfer flushed the batch
        EXPECT_EQ(g_psx_cyc_batch, 0u);
    }
    // The count is a global, and the last pass leaves it at 3.
    g_psx_cyc_bb_defer = 0;
}

TEST_F(GeneratedCpu, InterruptCheckGetsEachTransfersTarget) {
    ctx.gpr[31] = 0x80001230u;
    call(sym("flow_leaf"), 0);
    ASSERT_EQ(g_harness.interrupt_checks.size(), 1u);
    EXPECT_EQ(g_harness.interrupt_checks[0], 0x80001230u);
    // test_flow opens with a taken BEQ and then one that is not taken.
    g_harness.interrupt_checks.clear();
    uint32_t flow = sym("test_flow");
    std::vector<gencode::Insn> beqs;
    // The scan has no end address, so it depends on test_flow holding at least two BEQs.
    for (uint32_t a = flow; beqs.size() < 2; a += 4) {
        uint32_t w;
        elf.read_word(a, &w);
        gencode::Insn in = gencode::decode(w, a);
        if (in.op == gencode::Op::BEQ) beqs.push_back(in);
    }
    ctx.gpr[31] = 0;
    ctx.gpr[29] = 0x801FFF00u;
    call(flow, 0);
    ASSERT_GE(g_harness.interrupt_checks.size(), 2u);
    // A taken branch reports its target; one not taken reports the address after its delay slot.
    EXPECT_EQ(g_harness.interrupt_checks[0], beqs[0].target);
    EXPECT_EQ(g_harness.interrupt_checks[1], beqs[1].addr + 8);
}

TEST_F(GeneratedCpu, PreciseSliceThatRunsTheBlockLeavesAtOnce) {
    g_psx_precise_slice = 1;
    // A result of 1 says that the slice executor has already run the block, so the generated code
    // must not run it again.
    g_harness.slice_result = 1;
    ctx.gpr[2] = 7;
    ctx.gpr[31] = 0x80001230u;
    call(sym("flow_leaf"), 0);
    g_psx_precise_slice = 0;
    EXPECT_EQ(g_harness.slice_calls, 1u);
    // flow_leaf would have put 0x4C here. The 7, and the pc word still at the 0 passed in, show
    // that its body did not run.
    EXPECT_EQ(ctx.gpr[2], 7u);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_TRUE(g_harness.interrupt_checks.empty());
}

TEST_F(GeneratedCpu, AliasBodyWithAForeignEntryReturnsWithoutCharging) {
    uint32_t alt = sym("flow_shared_alt");
    const PsxGameDispatchEntry* row = harness_row(alt);
    ASSERT_NE(row, nullptr);
    // The second entry has a row of its own with resume key 0: it counts as a function entry, not
    // as a resume inside flow_shared.
    EXPECT_EQ(row->resume_pc, 0u);
    ctx.gpr[31] = 0x80001230u;
    ctx.gpr[4] = 100;
    call(alt, 0);
    EXPECT_EQ(g_psx_last_fn_entry, alt);
    EXPECT_EQ(ctx.gpr[2], 206u);
    EXPECT_EQ(ctx.pc, 0x80001230u);
}

TEST_F(GeneratedCpu, AliasBodyWithAnUnknownEntryReturnsAtOnce) {
    char name[64];
    // The mangled name of psx_alias_body_XXXXXXXX(CPUState*, unsigned int): 23 is the length of
    // the name with its eight hex digits, and j is the unsigned int. dlsym finds it only if the
    // program exports its symbols dynamically.
    snprintf(name, sizeof name, "_Z23psx_alias_body_%08XP8CPUStatej", sym("flow_shared"));
    auto body = (void (*)(CPUState*, uint32_t))dlsym(RTLD_DEFAULT, name);
    ASSERT_NE(body, nullptr) << name;
    uint32_t batch = g_psx_cyc_batch;
    uint64_t clock = psx_cycle_count;
    ctx.gpr[4] = 100;
    // For an entry it does not know, the body must return before it touches a register, the pc
    // word or the cycle counts.
    body(&ctx, 0x80FFFFF0u);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(ctx.gpr[4], 100u);
    EXPECT_EQ(g_psx_cyc_batch, batch);
    EXPECT_EQ(psx_cycle_count, clock);
    // The known entry runs the body from there, without the nesting bracket.
    g_psx_last_fn_entry = 0xDEADu;
    ctx.gpr[31] = 0x80001230u;
    body(&ctx, sym("flow_shared_alt"));
    EXPECT_EQ(ctx.gpr[2], 206u);
    // The body does not record an entry itself, whereas the call through the table row of
    // flow_shared_alt does.
    EXPECT_EQ(g_psx_last_fn_entry, 0xDEADu);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(GeneratedCpu, PlainFormRecordsItsEntryOnResumesToo) {
    uint32_t fact = sym("flow_fact");
    // The resume key after the recursive JAL.
    uint32_t resume = 0;
    for (uint32_t a = fact; !resume; a += 4) {
        uint32_t w;
        elf.read_word(a, &w);
        if (gencode::decode(w, a).op == gencode::Op::JAL) resume = a + 8;
    }
    g_psx_cyc_bb_defer = 0;
    g_psx_last_fn_entry = 0xDEADu;
    ctx.gpr[29] = 0x801FFF00u;
    // Stands in for the result of the inner call, which the code after the JAL receives in
    // register 2.
    ctx.gpr[2] = 1;
    call(resume, resume);
    // Unlike test_flow, this function records its entry even when it is resumed.
    EXPECT_EQ(g_psx_last_fn_entry, fact);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(GeneratedCpu, FallThroughRunsTheNextFunctionOrLeavesForIt) {
    uint32_t first = sym("flow_ft_first"), second = sym("flow_ft_second");
    ctx.gpr[31] = 0x80001230u;
    ctx.gpr[4] = 1;
    call(first, 0);
    // The first function turns 1 into 41 and the second makes 43 of it, all within one call.
    EXPECT_EQ(ctx.gpr[2], 43u);
    EXPECT_EQ(ctx.pc, 0x80001230u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    // With native code declined, the first function may not run on into the second. It must leave
    // with the pc word at the second's entry and register 4 already at 41.
    g_harness.native_ok = 0;
    ctx.gpr[4] = 1;
    call(first, 0);
    EXPECT_EQ(ctx.pc, second);
    EXPECT_EQ(ctx.gpr[4], 41u);
    EXPECT_TRUE(g_harness.interrupt_checks.size() == 1u);  // only the first run's JR
}

TEST_F(GeneratedCpu, DispatchTableRowsAreSortedAndCarryTheirResumeKeys) {
    ASSERT_GT(k_psx_game_dispatch_count, 0u);
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; i++) {
        const PsxGameDispatchEntry& r = k_psx_game_dispatch[i];
        if (i) {
            // harness_row's binary search depends on this order; addresses are compared as it
            // does, without the top three bits.
            EXPECT_LT(k_psx_game_dispatch[i - 1].address & 0x1FFFFFFFu, r.address & 0x1FFFFFFFu);
        }
        // 0 marks a function entry, and the row's own address marks a resume inside a function.
        EXPECT_TRUE(r.resume_pc == 0 || r.resume_pc == r.address);
        ASSERT_EQ(r.range_count, 1u);
        ASSERT_LT(r.range_index, k_psx_game_code_range_count);
        const PsxGameCodeRange& cr = k_psx_game_code_ranges[r.range_index];
        EXPECT_GE(r.address, cr.start);
        EXPECT_LT(r.address, cr.start + cr.length);
        EXPECT_GE(r.address & 0x1FFFFFFFu, k_psx_game_text_lo);
        EXPECT_LE(r.address & 0x1FFFFFFFu, k_psx_game_text_hi);
    }
    const PsxGameDispatchEntry* fact = harness_row(sym("flow_fact"));
    ASSERT_NE(fact, nullptr);
    EXPECT_EQ(fact->resume_pc, 0u);
}

// The same program fully interpreted (RAM counts as modified throughout): it must
// end as the generated run does, and its result block as under qemu-mipsel.
using GeneratedCpuInterpretedEnv = GeneratedCpu;

TEST_F(GeneratedCpuInterpretedEnv, InterpretedRunMatchesGeneratedRunAndQemu) {
    uint32_t sp = ctx.gpr[29];
    ctx.gpr[31] = 0;
    ASSERT_GT(harness_run(&ctx, elf.entry), 0);
    HarnessRunResult generated = harness_capture(ctx);
    harness_boot_exe(&ctx, CPU_BASIC_EXE, dir);
    // A different stack pointer would put the stack frames elsewhere and make the RAM comparison
    // fail for no other reason.
    ASSERT_EQ(ctx.gpr[29], sp);
    ctx.gpr[31] = 0;
    // The counter may already hold earlier runs, so only the difference is judged.
    uint64_t insns = g_dirty_ram_insns_run;
    ASSERT_GT(harness_run_interpreted(&ctx, elf.entry), 0);
    // Shows that the interpreter did the work; the zero handoffs below show that it passed none of
    // it to generated code.
    EXPECT_GT(g_dirty_ram_insns_run - insns, 1000u);
    EXPECT_EQ(g_dirty_ram_native_handoffs, 0u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, 0u);
    harness_expect_same_run(generated, harness_capture(ctx));
    std::vector<uint32_t> ref = harness_qemu_words(VANDREL_QEMU_MIPSEL, CPU_BASIC_QEMU_ELF);
    ASSERT_EQ(ref.size(), 256u) << "qemu-mipsel did not run the program";
    uint32_t base = sym("results");
    for (uint32_t i = 0; i < 256; i++) EXPECT_EQ(harness_ram_word(base + 4 * i), ref[i]) << "result word " << i;
}
