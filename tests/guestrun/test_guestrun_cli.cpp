// The runner's command line, its refusals and its reports, over the minimal
// BIOS image whose reset returns at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"

namespace {

// The child works in the temporary directory, so a file it writes by relative name lands where the
// test can look for it.
ChildRun run_mini(TempDir& dir, const std::vector<std::string>& args) { return child_run(dir.path(), GUESTRUN_MINI, args); }

// The arguments after the program name, and a piece of text that must appear on standard error.
struct UsageCase {
    std::vector<std::string> args;
    const char* message;
};

// Each case must end with status 2, name its own problem, print the usage line and leave standard
// output empty. The number cases include forms that strtoull alone would let through: "-3" wraps
// around, " 5" has its space skipped and "12x" stops at the x.
TEST(GuestrunCli, RefusesUnusableCommandLines) {
    const std::string rom = MINI_ROM;
    const UsageCase cases[] = {
        {{}, "--bios is required"},
        {{"--exe", CPU_BASIC_EXE}, "--bios is required"},
        {{"--bios"}, "--bios needs a value"},
        {{"--bios", ""}, "non-empty"},
        {{"--bios", rom, "--speed", "2"}, "unknown argument \"--speed\""},
        {{"--bios", rom, "--frames", "0"}, "--frames: \"0\" is not a whole number from 1 to 9223372036854775807"},
        {{"--bios", rom, "--frames", "-3"}, "--frames: \"-3\" is not a whole number from 1 to"},
        {{"--bios", rom, "--frames", " 5"}, "--frames: \" 5\" is not a whole number from 1 to"},
        {{"--bios", rom, "--max-cycles", "12x"}, "--max-cycles: \"12x\" is not a whole number from 1 to"},
        {{"--bios", rom, "--frames"}, "--frames needs a value"},
        {{"--bios", rom, "--disc"}, "--disc needs a value"},
        {{"--bios", rom, "--disc", ""}, "non-empty"},
        {{"--bios", rom, "--save-site", "worker"}, "--save-site: \"worker\" is not vblank or thread"},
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

// Each image fails for a reason of its own: 0x80001 bytes is one more than the 524288 (0x80000)
// wanted, while other.rom has the right size but unknown contents. The directory can be opened for
// reading but not read, hence the different message from the absent file.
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
        // A refusal is not a crash, so it must leave no crash report behind.
        EXPECT_FALSE(file_exists(dir.file("psx_crash.txt")));
    }
}

TEST(GuestrunCli, RefusesExecutablesItCannotSideLoad) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("junk.exe"), std::string(4096, 'x')));
    // A valid header whose text would land on the kernel area.
    std::string low = read_file(CPU_BASIC_EXE);
    // Guards the memcpy below, which writes bytes 0x18 to 0x1B of the header.
    ASSERT_GT(low.size(), 0x20u);
    const uint32_t load = 0x80008000u;
    // Only the load address changes. 0x80008000 lies below 0x80010000, the lowest address the
    // runner accepts, so the range check has to be what refuses this file.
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

// One run writes all three outputs, so the summary can be checked against the very memory it
// describes.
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
    // The reset returns before the first VBlank, so cycles have passed but no frame has.
    EXPECT_EQ(s.number("vblanks"), 0u);
    EXPECT_EQ(s.number("unknown_dispatch"), 0u);
    EXPECT_EQ(s.number("dispatch", "static_hits"), 1u) << "the reset function of the image";

    const std::string ram = read_file(dir.file("ram.bin")), vram = read_file(dir.file("vram.bin"));
    ASSERT_EQ(ram.size(), 0x200000u);
    // 1024 by 512 pixels of two bytes each, 1,048,576 bytes.
    ASSERT_EQ(vram.size(), 1024u * 512u * 2u);
    char crc[16];
    // The summary holds the checksum as a string, so the expected text needs the same form: 0x and
    // eight upper-case digits. Working it out from the dump shows that dump and summary agree.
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
    // The 2048-byte header sits directly below the text: 0xF800 + 0x800 = 0x10000, where this
    // executable's text begins.
    EXPECT_EQ(ram.substr(0xF800, 2048), exe.substr(0, 2048));
    uint32_t load = 0, size = 0;
    std::memcpy(&load, exe.data() + 0x18, 4);
    std::memcpy(&size, exe.data() + 0x1C, 4);
    // The mask turns the guest address into an offset in the 2 MiB dump, 0x80010000 into 0x10000.
    // In the file the text follows the header, so it starts at byte 2048.
    EXPECT_EQ(ram.substr(load & 0x1FFFFF, size), exe.substr(2048, size));
    EXPECT_NE(r.out.find("text_image_lo = 0x10000"), std::string::npos) << r.out;
}

// The run itself can succeed here; the missing directory alone makes the status 1, as distinct
// from 2 for a refused command line.
TEST(GuestrunCli, FailsWhenTheSummaryCannotBeWritten) {
    TempDir dir;
    ChildRun r = run_mini(dir, {"--bios", MINI_ROM, "--summary", dir.file("no/such/dir/s.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the summary"), std::string::npos) << r.err;
}

// An output path that names a FIFO, a link or a device: the FIFO is written
// and stays a FIFO, the link leads to the file that gets the summary and stays
// a link, and /dev/null behind a link of ours stays the device it is.
TEST(GuestrunCli, OutputsThatAreNotPlainFilesAreWrittenThroughNotReplaced) {
    TempDir dir;
    const std::string fifo = dir.file("summary.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader must be open before the child starts, since a FIFO without one blocks or refuses
    // a writer. O_NONBLOCK lets this open return although no writer exists yet.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0777), 0);
    // A relative target is resolved from the link's own directory, so this leads to real/s.json,
    // which does not exist until the runner creates it.
    ASSERT_EQ(symlink("real/s.json", dir.file("s.lnk").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", dir.file("ram.lnk").c_str()), 0);
    struct stat null_before {};
    ASSERT_EQ(stat("/dev/null", &null_before), 0);

    ChildRun r = run_mini(dir, {"--bios", MINI_ROM, "--summary", fifo, "--dump-ram", dir.file("ram.lnk")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string piped(8192, '\0');
    // The child has ended by now and its output waits in the pipe's buffer, so the summary has to
    // fit there while nobody reads.
    const ssize_t n = read(reader, piped.data(), piped.size());
    close(reader);
    ASSERT_GT(n, 0);
    piped.resize(static_cast<size_t>(n));
    EXPECT_NE(piped.find("\"exit_reason\": \"returned\""), std::string::npos) << piped;
    struct stat st {};
    // lstat looks at the path itself, where stat would follow a link; stat is used below to reach
    // the device behind the link.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(dir.file("ram.lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // An unchanged inode and device number show that this is the same node, not a new one put in
    // its place.
    EXPECT_EQ(st.st_ino, null_before.st_ino);
    EXPECT_EQ(st.st_rdev, null_before.st_rdev);

    r = run_mini(dir, {"--bios", MINI_ROM, "--summary", dir.file("s.lnk")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lstat(dir.file("s.lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Reading by the real path, not through the link, shows where the data went.
    EXPECT_EQ(summary_read(dir.file("real/s.json")).string("exit_reason"), "returned");

    // A FIFO nobody reads is a failed write, not a hang.
    r = run_mini(dir, {"--bios", MINI_ROM, "--summary", fifo});
    // The only reader was closed after the first run. child_run waits without a time limit, so a
    // runner that blocked on the FIFO would hang this test.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the summary to " + fifo), std::string::npos) << r.err;
}

}  // namespace
