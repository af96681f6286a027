// The runner's command line, its refusals and its reports, over the minimal
// BIOS image whose reset returns at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"

namespace {

ChildRun run_mini(TempDir& dir, const std::vector<std::string>& args) { return child_run(dir.path(), GUESTRUN_MINI, args); }

struct UsageCase {
    std::vector<std::string> args;
    const char* message;
};

TEST(GuestrunCli, RefusesUnusableCommandLines) {
    const std::string rom = MINI_ROM;
    const UsageCase cases[] = {
        {{}, "--bios is required"},
        {{"--exe", CPU_BASIC_EXE}, "--bios is required"},
        {{"--bios"}, "--bios needs a value"},
        {{"--bios", ""}, "non-empty"},
        {{"--bios", rom, "--speed", "2"}, "unknown argument '--speed'"},
        {{"--bios", rom, "--frames", "0"}, "whole number above 0"},
        {{"--bios", rom, "--frames", "-3"}, "whole number above 0"},
        {{"--bios", rom, "--max-cycles", "12x"}, "whole number above 0"},
        {{"--bios", rom, "--frames"}, "--frames needs a value"},
        {{"--bios", rom, "--disc"}, "--disc needs a value"},
        {{"--bios", rom, "--disc", ""}, "non-empty"},
    };
    TempDir dir;
    for (const UsageCase& c : cases) {
        ChildRun r = run_mini(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: guestrun --bios ROM"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(GuestrunCli, RefusesBiosImagesItCannotRun) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("short.rom"), std::string(1000, '\0')));
    ASSERT_TRUE(write_file(dir.file("long.rom"), std::string(0x80001, '\0')));
    ASSERT_TRUE(write_file(dir.file("other.rom"), std::string(0x80000, '\x5A')));
    const std::pair<std::string, const char*> cases[] = {
        {dir.file("absent.rom"), "cannot open BIOS image"},
        {dir.path(), "cannot read BIOS image"},
        {dir.file("short.rom"), "is 1000 bytes, not 524288"},
        {dir.file("long.rom"), "is more than"},
        {dir.file("other.rom"), "is not one this runner was built with"},
    };
    for (const auto& [path, message] : cases) {
        ChildRun r = run_mini(dir, {"--bios", path});
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(dir.file("psx_crash.txt")));
    }
}

TEST(GuestrunCli, RefusesExecutablesItCannotSideLoad) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("junk.exe"), std::string(4096, 'x')));
    // A valid header whose text would land on the kernel area.
    std::string low = read_file(CPU_BASIC_EXE);
    ASSERT_GT(low.size(), 0x20u);
    const uint32_t load = 0x80008000u;
    std::memcpy(low.data() + 0x18, &load, 4);
    ASSERT_TRUE(write_file(dir.file("low.exe"), low));
    const std::pair<std::string, const char*> cases[] = {
        {dir.file("absent.exe"), "cannot use executable"},
        {dir.file("junk.exe"), "cannot use executable"},
        {dir.file("low.exe"), "outside 0x80010000-0x801FFFFF"},
    };
    for (const auto& [path, message] : cases) {
        ChildRun r = run_mini(dir, {"--bios", MINI_ROM, "--exe", path});
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
}

TEST(GuestrunCli, ReportsAReturnedRunInTheSummaryAndTheDumps) {
    TempDir dir;
    ChildRun r = run_mini(dir, {"--bios", MINI_ROM, "--summary", dir.file("s.json"), "--dump-ram", dir.file("ram.bin"),
                                "--dump-vram", dir.file("vram.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    RunSummary s = summary_read(dir.file("s.json"));
    EXPECT_EQ(s.string("exit_reason"), "returned");
    EXPECT_NE(r.out.find(s.text), std::string::npos) << "stdout carries the summary";
    for (const char* key : {"cycles", "vblanks", "irq_deliveries", "dispatch", "bless", "thread_switches",
                            "unknown_dispatch", "vram_crc32", "ram_crc32"})
        EXPECT_TRUE(s.has(key)) << key;
    EXPECT_GT(s.number("cycles"), 0u);
    EXPECT_EQ(s.number("vblanks"), 0u);
    EXPECT_EQ(s.number("unknown_dispatch"), 0u);
    EXPECT_EQ(s.number("dispatch", "static_hits"), 1u) << "the reset function of the image";

    const std::string ram = read_file(dir.file("ram.bin")), vram = read_file(dir.file("vram.bin"));
    ASSERT_EQ(ram.size(), 0x200000u);
    ASSERT_EQ(vram.size(), 1024u * 512u * 2u);
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", crc32_compute(ram.data(), ram.size()));
    EXPECT_EQ(s.string("ram_crc32"), crc);
    std::snprintf(crc, sizeof crc, "0x%08X", crc32_compute(vram.data(), vram.size()));
    EXPECT_EQ(s.string("vram_crc32"), crc);
}

TEST(GuestrunCli, SideLoadsTheHeaderAndTextBeforeReset) {
    TempDir dir;
    ChildRun r = run_mini(dir, {"--bios", MINI_ROM, "--exe", CPU_BASIC_EXE, "--dump-ram", dir.file("ram.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string exe = read_file(CPU_BASIC_EXE), ram = read_file(dir.file("ram.bin"));
    ASSERT_EQ(ram.size(), 0x200000u);
    EXPECT_EQ(ram.substr(0xF800, 2048), exe.substr(0, 2048));
    uint32_t load = 0, size = 0;
    std::memcpy(&load, exe.data() + 0x18, 4);
    std::memcpy(&size, exe.data() + 0x1C, 4);
    EXPECT_EQ(ram.substr(load & 0x1FFFFF, size), exe.substr(2048, size));
    EXPECT_NE(r.out.find("text_image_lo = 0x10000"), std::string::npos) << r.out;
}

TEST(GuestrunCli, FailsWhenTheSummaryCannotBeWritten) {
    TempDir dir;
    ChildRun r = run_mini(dir, {"--bios", MINI_ROM, "--summary", dir.file("no/such/dir/s.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the summary"), std::string::npos) << r.err;
}

}  // namespace
