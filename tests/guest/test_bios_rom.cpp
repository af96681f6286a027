// The ROM file and the records of its generated back-end: the image is
// recognised by size and CRC-32, the folding constants and kernel window are
// where the boot copies things, and every guest function has generated code.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <vector>

#include "tests/guest/bios_fixture.h"
#include "tools/gencode/program.h"

namespace {

std::vector<uint8_t> read_rom() {
    std::vector<uint8_t> rom;
    FILE* f = fopen(VANDREL_BIOS_ROM, "rb");
    if (!f) return rom;
    int c;
    while ((c = fgetc(f)) != EOF) rom.push_back(static_cast<uint8_t>(c));
    fclose(f);
    return rom;
}

}  // namespace

TEST(BiosRom, ImageRecordIdentifiesTheRomFile) {
    std::vector<uint8_t> rom = read_rom();
    ASSERT_EQ(rom.size(), 0x80000u);
    uint32_t crc = static_cast<uint32_t>(crc32(0L, rom.data(), static_cast<uInt>(rom.size())));
    const PsxBiosBackend& be = VandrelBios_psx_bios_backend;
    const PsxBiosImage& img = *be.image;
    EXPECT_EQ(img.size, 0x80000u);
    EXPECT_EQ(img.crc32, crc);
    EXPECT_STREQ(img.image_id, "VANDRELBIOS");
    EXPECT_EQ(img.bundled, 1);
    EXPECT_EQ(img.shell_entry_phys, 0x30000u);
    EXPECT_EQ(img.deliver_event_ret, bios_symbol("k_deliver_event_ret"));
    EXPECT_EQ(img.kbless_ram_lo, 0x500u);
    EXPECT_EQ(img.kbless_ram_hi, bios_symbol("__kernel_ram_end") & 0x1FFFFFu);
    EXPECT_EQ(img.kbless_rom_off, 0x1E4D4u);
    const PsxBiosBackend* list[] = {&be};
    EXPECT_EQ(psx_bios_match_image_in(list, 1, rom.size(), crc), &be);
    EXPECT_EQ(psx_bios_match_image_in(list, 1, rom.size(), crc ^ 1u), nullptr);
    // The kernel body and the shell lie in ROM where the back-end folds them from.
    const PsxBiosDispatchTable* t = be.dispatch_table;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kernel_ram_lo, 0x500u);
    EXPECT_EQ(t->kernel_rom_phys, 0x1FC1E4D4u);
    EXPECT_EQ(t->kernel_size, img.kbless_ram_hi - 0x500u);
    EXPECT_EQ(t->shell_ram_lo, 0x30000u);
    EXPECT_EQ(t->shell_rom_phys, 0x1FC0A500u);
    EXPECT_EQ(psx_bios_fold_key(t, 0xBFC1E4D4u), 0x500u);
    EXPECT_EQ(psx_bios_fold_key(t, 0x80030000u), 0x1FC0A500u);
}

TEST(BiosRom, EveryGuestFunctionHasGeneratedCodeAndARow) {
    gencode::Program p = gencode::build_program(bios_elf(), gencode::read_side_file(VANDREL_BIOS_SIDE));
    const PsxBiosBackend& be = VandrelBios_psx_bios_backend;
    int regions[4] = {};
    for (const gencode::Function& f : p.functions) {
        regions[static_cast<int>(f.region)]++;
        for (const gencode::Insn& in : f.insns)
            EXPECT_NE(in.op, gencode::Op::INVALID) << f.symbol << " at " << std::hex << in.addr;
        for (const gencode::Block& b : f.blocks) {
            uint32_t key = p.name_address(f, b.start);
            EXPECT_NE(psx_bios_table_find(be.dispatch_table, key), nullptr) << f.symbol << " " << std::hex << key;
        }
    }
    EXPECT_GE(regions[static_cast<int>(gencode::Region::Rom)], 2);
    EXPECT_GE(regions[static_cast<int>(gencode::Region::Kernel)], 10);
    EXPECT_GE(regions[static_cast<int>(gencode::Region::Shell)], 1);
    EXPECT_TRUE(p.stubs.empty());
    // Every kernel row is a body the blessing can compare: inside the window.
    for (uint32_t i = 0; i < be.kernel_body_count; i++) {
        const PsxBiosKernelBody& k = be.kernel_bodies[i];
        EXPECT_GE(k.body_start, be.image->kbless_ram_lo);
        EXPECT_LE(k.body_end, be.image->kbless_ram_hi);
    }
}
