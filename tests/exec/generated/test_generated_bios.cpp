// Code of the BIOS form: ROM-address conventions of copied kernel code,
// continuation wrappers and the misaligned-access check.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <vector>

#include "core/generated_stand_ins.h"
#include "core/psx_cycles.h"
#include "exec/generated_abi.h"
#include "exec/psx_bios_backend.h"
#include "tests/exec/generated/guest_harness.h"

// The kernel body is stored at ROM 0xBFC01000 and runs at RAM 0x500.
void MiniBIOS_func_00000500(CPUState* ctx);
void MiniBIOS_func_00000500_cont_BFC01010(CPUState* ctx);
void MiniBIOS_func_0000051C(CPUState* ctx);
void MiniBIOS_func_1FC00000(CPUState* ctx);
void MiniBIOS_func_00000528(CPUState* ctx);  // k_syscall
void MiniBIOS_func_0000053C(CPUState* ctx);  // k_restore
void MiniBIOS_func_00000544(CPUState* ctx);  // k_rfe
extern const PsxBiosBackend MiniBIOS_psx_bios_backend;
extern const PsxBiosImage MiniBIOS_psx_bios_image;

// The dispatcher loop is not run here; the back-end's two slots forward to it.
static uint32_t s_dispatched;
static void record_dispatch(CPUState*, uint32_t address, uint32_t) { s_dispatched = address; }

namespace {

class GeneratedBios : public ::testing::Test {
protected:
    void SetUp() override {
        elf = gencode::load_elf(BIOS_MINI_ELF);
        harness_boot(&ctx, elf, dir);
        PsxGeneratedStandIns stand_ins = g_psx_stand_ins;
        stand_ins.dispatch_impl = record_dispatch;
        psx_stand_ins_install(&stand_ins);
        // Return address for the routines called directly; a routine that returns through ra must
        // leave this value in the pc word.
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
    // Code that runs from ROM records its physical address, not the 0xBFC00000 form.
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00000u);
    EXPECT_EQ(ctx.gpr[2], 7u);
}

TEST_F(GeneratedBios, ContinuationWrapperResumesAtTheBlockOfItsRomAddress) {
    // ROM 0xBFC01010 is RAM 0x510: the block that adds 100 and returns.
    ctx.gpr[2] = 5;
    // Cleared first, so that the 0x500 expected below can come from nothing but the wrapper.
    g_psx_last_fn_entry = 0;
    MiniBIOS_func_00000500_cont_BFC01010(&ctx);
    EXPECT_EQ(ctx.gpr[2], 105u);
    EXPECT_EQ(ctx.pc, 0x80001230u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x500u);  // recorded on resumes too
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(GeneratedBios, MisalignedWordLoadTrapsWithTheRomAddress) {
    ctx.gpr[4] = 0x80000100u;
    // The load sits at RAM 0x51C, 0x1C into the kernel body, so the message must name ROM
    // 0xBFC01000 + 0x1C. The exit happens in a child process, which leaves this process and its
    // ctx unchanged.
    EXPECT_EXIT(MiniBIOS_func_0000051C(&ctx), ::testing::ExitedWithCode(1), "unaligned access at pc=BFC0101C");
}

TEST_F(GeneratedBios, SyscallStoresItsRomAddressAndLeavesWhenControlMoved) {
    // A result of 1 says that the system call moved control, so the generated code must return
    // before the instruction that puts 9 in register 2.
    g_harness.syscall_result = 1;
    ctx.gpr[2] = 0;
    MiniBIOS_func_00000528(&ctx);
    ASSERT_EQ(g_harness.syscall_pcs.size(), 1u);
    // The SYSCALL is the second instruction of the routine: RAM 0x52C is 0x2C into the body, which
    // gives 0xBFC0102C.
    EXPECT_EQ(g_harness.syscall_pcs[0], 0xBFC0102Cu);
    EXPECT_EQ(ctx.pc, 0xBFC0102Cu);  // where the system call left it
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    // With 0 the routine carries on after the SYSCALL, sets register 2 and returns through ra.
    g_harness.syscall_result = 0;
    MiniBIOS_func_00000528(&ctx);
    EXPECT_EQ(ctx.gpr[2], 9u);
    EXPECT_EQ(ctx.pc, 0x80001230u);
}

TEST_F(GeneratedBios, StateRestoreEscapesAfterThePcWordIsSet) {
    MiniBIOS_func_0000053C(&ctx);
    EXPECT_EQ(g_harness.restore_escapes, 1u);
    EXPECT_EQ(ctx.pc, 0x80001230u);
    MiniBIOS_func_00000500(&ctx);
    EXPECT_EQ(g_harness.restore_escapes, 1u);  // only the named routine
}

TEST_F(GeneratedBios, RfeInTheReturnJumpPopsTheStatusRegister) {
    ctx.gpr[26] = 0x80004000u;
    ctx.cop0[12] = 0x40000034u;
    MiniBIOS_func_00000544(&ctx);
    // RFE copies status bits 5..2 into bits 3..0 and keeps bits 5..4 and everything above. The low
    // six bits go from 110100 (0x34) to 111101 (0x3D), and 0x40000000 stays.
    EXPECT_EQ(ctx.cop0[12], 0x4000003Du);
    EXPECT_EQ(g_harness.rfe_marks, 1u);
    EXPECT_EQ(ctx.pc, 0x80004000u);
    ASSERT_EQ(g_harness.interrupt_checks.size(), 1u);
    // The check gets the address jumped to, taken from register 26, not the address of the jump.
    EXPECT_EQ(g_harness.interrupt_checks[0], 0x80004000u);
}

TEST_F(GeneratedBios, ImageRecordsDescribeTheRomFile) {
    FILE* f = fopen(BIOS_MINI_ROM, "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> rom(0x80000);
    ASSERT_EQ(fread(rom.data(), 1, rom.size(), f), rom.size());
    fclose(f);
    uint32_t sum = 0;
    // Sum of the little-endian words modulo 2^32. The top byte is cast before its shift so that it
    // cannot run into the sign bit of an int.
    for (size_t i = 0; i < rom.size(); i += 4) sum += rom[i] | rom[i + 1] << 8 | rom[i + 2] << 16 | (uint32_t)rom[i + 3] << 24;
    const PsxBiosImage& img = MiniBIOS_psx_bios_image;
    EXPECT_EQ(img.kbless_ram_lo, 0x500u);
    EXPECT_EQ(img.kbless_ram_hi, 0x550u);
    // Together with kbless_ram_lo this maps the copied kernel: RAM address a is stored at ROM
    // offset a - 0x500 + 0x1000, so 0x510 is at 0x1010.
    EXPECT_EQ(img.kbless_rom_off, 0x1000u);
    EXPECT_EQ(img.size, 0x80000u);
    EXPECT_EQ(img.crc32, (uint32_t)crc32(0L, rom.data(), (uInt)rom.size()));
    EXPECT_EQ(img.image_wordsum, sum);
    EXPECT_STREQ(img.image_id, "MINIBIOS");
    EXPECT_EQ(img.bundled, 1);
    // Needs the sha256sum tool on the path. Its output begins with the 64 hex digits, and the
    // zeroed 65th byte of digest ends the string.
    std::string cmd = std::string("sha256sum ") + BIOS_MINI_ROM;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char digest[65] = {};
    ASSERT_EQ(fread(digest, 1, 64, p), 64u);
    pclose(p);
    EXPECT_STREQ(img.sha256, digest);
}

TEST_F(GeneratedBios, BackendTablesFoldAndFindTheRows) {
    const PsxBiosBackend& be = MiniBIOS_psx_bios_backend;
    ASSERT_EQ(be.image, &MiniBIOS_psx_bios_image);
    ASSERT_NE(be.dispatch_table, nullptr);
    // Kernel bodies: every kernel key with the body that holds it.
    ASSERT_GE(be.kernel_body_count, 4u);
    EXPECT_EQ(be.kernel_bodies[0].entry, 0x500u);
    EXPECT_EQ(be.kernel_bodies[1].entry, 0x50Cu);
    // Key 0x50C lies inside the body that starts at 0x500, so several keys share one body and each
    // row repeats its bounds.
    EXPECT_EQ(be.kernel_bodies[1].body_start, 0x500u);
    EXPECT_EQ(be.kernel_bodies[1].body_end, 0x51Cu);
    for (uint32_t i = 1; i < be.kernel_body_count; i++) EXPECT_LT(be.kernel_bodies[i - 1].entry, be.kernel_bodies[i].entry);
    // The ROM copy of the kernel folds to the RAM address it runs at.
    const PsxBiosDispatchTable* t = be.dispatch_table;
    // Offset 0x1010 in the ROM, less 0x1000 and plus 0x500, gives 0x510.
    EXPECT_EQ(psx_bios_fold_key(t, 0xBFC01010u), 0x510u);
    const PsxBiosDispatchEntry* row = psx_bios_table_find(t, 0x510u);
    ASSERT_NE(row, nullptr);
    ctx.gpr[2] = 5;
    row->fn(&ctx);
    // Gets 105 from 5, as the continuation wrapper does, so this row starts at the block and not
    // at the entry of the function.
    EXPECT_EQ(ctx.gpr[2], 105u);
    ASSERT_NE(psx_bios_table_find(t, 0x1FC00000u), nullptr);
    EXPECT_EQ(t->rows[t->row_count].fn, nullptr);  // the all-zero terminator
    // Strictly rising keys rule out duplicates as well as disorder.
    for (uint32_t i = 1; i < t->row_count; i++) EXPECT_LT(t->rows[i - 1].key, t->rows[i].key);
    // The back-end activates, and its dispatch slots forward to the dispatcher loop.
    EXPECT_EQ(psx_bios_activate(&be), 1);
    psx_dispatch(&ctx, 0xBFC00000u);
    // The address reaches the loop as it was passed, not folded to a table key.
    EXPECT_EQ(s_dispatched, 0xBFC00000u);
}

void MiniBIOS_func_0000054C(CPUState* ctx);

TEST_F(GeneratedBios, KernelStubPassesItsRomAndRamAddresses) {
    MiniBIOS_func_0000054C(&ctx);
    ASSERT_EQ(g_harness.unknown.size(), 1u);
    // The stub is 0x4C into the kernel body, so it reports ROM 0xBFC0104C together with the RAM
    // address 0x54C.
    EXPECT_EQ(g_harness.unknown[0], 0xBFC0104Cu);
    EXPECT_EQ(g_harness.unknown_phys[0], 0x54Cu);
    // Kernel stubs do have a row in the BIOS table, unlike the stubs of the game table.
    EXPECT_NE(psx_bios_table_find(MiniBIOS_psx_bios_backend.dispatch_table, 0x54Cu), nullptr);
}

TEST_F(GeneratedBios, KernelBodyRowsAreExactlyTheKernelKeys) {
    const PsxBiosBackend& be = MiniBIOS_psx_bios_backend;
    const PsxBiosDispatchTable* t = be.dispatch_table;
    // Keys below 0x200000 are addresses in the 2 MB of RAM. The shell is keyed by its ROM address,
    // so its rows do not count here although it runs in RAM.
    std::vector<uint32_t> kernel_keys;
    for (uint32_t i = 0; i < t->row_count; i++)
        if (t->rows[i].key < 0x200000u) kernel_keys.push_back(t->rows[i].key);
    // Must hold before the loop, which indexes kernel_keys by the number of bodies.
    ASSERT_EQ(kernel_keys.size(), be.kernel_body_count);
    for (uint32_t i = 0; i < be.kernel_body_count; i++) {
        const PsxBiosKernelBody& b = be.kernel_bodies[i];
        EXPECT_EQ(b.entry, kernel_keys[i]);
        EXPECT_LE(b.body_start, b.entry);
        // body_end is exclusive: it is the first address after the body.
        EXPECT_LT(b.entry, b.body_end);
    }
}

void MiniBIOS_func_1FC02000(CPUState* ctx);
void MiniBIOS_func_1FC02000_cont_BFC0200C(CPUState* ctx);

TEST_F(GeneratedBios, ShellIsNamedAndKeyedByItsRomAddressAndRunsInRam) {
    ctx.gpr[4] = 0;
    MiniBIOS_func_1FC02000(&ctx);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC02000u);
    EXPECT_EQ(ctx.gpr[2], 4u);
    // The not-taken branch checks interrupts at the RAM fall-through address.
    ASSERT_GE(g_harness.interrupt_checks.size(), 1u);
    // The fall-through address is the branch plus 8, past the delay slot. It is given where the
    // shell runs, at 0x80030000, and not where it is stored.
    EXPECT_EQ(g_harness.interrupt_checks[0], 0x80030008u);
    ctx.gpr[2] = 0;
    MiniBIOS_func_1FC02000_cont_BFC0200C(&ctx);
    // The full run left 4 here; the resume at offset 0xC skips the code that sets it.
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(ctx.pc, 0x80001230u);
    const PsxBiosDispatchTable* t = MiniBIOS_psx_bios_backend.dispatch_table;
    EXPECT_EQ(t->shell_ram_lo, 0x30000u);
    EXPECT_EQ(t->shell_rom_phys, 0x1FC02000u);
    // The shell folds the other way round from the kernel, from RAM to ROM: 0x3000C - 0x30000 +
    // 0x1FC02000 = 0x1FC0200C.
    EXPECT_EQ(psx_bios_fold_key(t, 0x8003000Cu), 0x1FC0200Cu);
    EXPECT_NE(psx_bios_table_find(t, 0x1FC0200Cu), nullptr);
    EXPECT_EQ(MiniBIOS_psx_bios_image.shell_entry_phys, 0x30000u);
}
