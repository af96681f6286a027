/*
 * Checks that memory_init exits with code 1 on a missing or short BIOS image, ignores bytes past
 * 512 KiB, and clears guest state when called a second time.
 */
#include "tests/core/bus_fixture.h"

namespace {

TEST(MemoryInitDeathTest, MissingBiosFileExits) {
    TempDir tmp(true);
    EXPECT_EXIT(memory_init("no-such-bios.bin"), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: no-such-bios.bin \\(missing\\)");
}

TEST(MemoryInitDeathTest, ShortBiosFileExitsWithItsSize) {
    TempDir tmp(true);
    ASSERT_TRUE(write_file("short.bin", make_bios_image(PSX_BIOS_SIZE - 1)));
    EXPECT_EXIT(memory_init("short.bin"), ::testing::ExitedWithCode(1),
                "FATAL: BIOS file short.bin is 524287 bytes \\(expected 524288\\)");
}

TEST(MemoryInit, LongerFileUsesItsFirst512KiB) {
    TempDir tmp(true);
    std::string img = make_bios_image();
    img += std::string(1000, '\x7F');
    ASSERT_TRUE(write_file("long.bin", img));
    memory_init("long.bin");
    // 0xBFC7FFFC is image offset 0x7FFFC, the last word of the 512 KiB, so the 1000 appended bytes
    // must neither replace nor shift it.
    EXPECT_EQ(psx_read_word(0xBFC7FFFC), bios_word(0x7FFFC));
}

TEST(MemoryInit, ClearsRamScratchpadAndRegisters) {
    TempDir tmp(true);
    ASSERT_TRUE(write_file("bios.bin", make_bios_image()));
    memory_init("bios.bin");
    // Each location gets a nonzero value first, otherwise the zeros read after the second
    // memory_init would prove nothing.
    psx_write_word(0x80000100, 1);
    psx_write_word(0x1F800000, 2);
    psx_write_word(0x1F801060, 3);
    psx_write_word(0x1F801074, 4);
    memory_init("bios.bin");
    EXPECT_EQ(psx_read_word(0x80000100), 0u);
    EXPECT_EQ(psx_read_word(0x1F800000), 0u);
    EXPECT_EQ(psx_read_word(0x1F801060), 0u);
    EXPECT_EQ(i_mask, 0u);
}

}  // namespace
