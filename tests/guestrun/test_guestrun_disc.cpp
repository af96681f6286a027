// From the reset vector through our BIOS to the game on a disc: the drive
// reset and read through its ports, its interrupt and DMA channel 3,
// SYSTEM.CNF and the executable it boots, and the game's own reads from the
// disc; then what the boot does with discs it cannot start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "guest/bios/boot_record.h"
#include "guest/demo/demo_results.h"
#include "tests/disc/disc_fixture.h"
#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"
#include "tools/discmaker/disc_maker.h"

namespace {

// VRAM after the demo's last frame, with the logo it read from its disc and
// the last picture of its movie beside the drawing buffers.
constexpr const char* k_disc_vram_crc32 = "0xF72133D1";
constexpr uint32_t k_game_ram_lo = 0x10000;
const std::string k_cue = DEMO_DIR "/demo.cue";
const std::string k_chd = DEMO_DIR "/demo.chd";

struct DiscRun {
    ChildRun child;
    RunSummary summary;
    DemoResults results{};
    BootRecord boot{};
    std::string ram;
};

// The runner with the disc (none: an empty drive) and the extra arguments.
DiscRun run(TempDir& dir, const std::string& disc, std::vector<std::string> extra = {},
            const std::vector<std::string>& env = {}, const char* runner = GUESTRUN) {
    std::vector<std::string> args = {"--bios", VANDREL_BIOS_ROM, "--summary", dir.file("summary.json"), "--dump-ram",
                                     dir.file("ram.bin")};
    if (!disc.empty()) args.insert(args.end(), {"--disc", disc});
    args.insert(args.end(), extra.begin(), extra.end());
    DiscRun r;
    r.child = child_run(dir.path(), runner, args, env);
    r.summary = summary_read(dir.file("summary.json"));
    r.ram = read_file(dir.file("ram.bin"));
    if (r.ram.size() == 0x200000u) {
        std::memcpy(&r.results, r.ram.data() + (DEMO_RESULTS_ADDR & 0x1FFFFF), sizeof r.results);
        std::memcpy(&r.boot, r.ram.data() + (BOOT_RECORD_ADDR & 0x1FFFFF), sizeof r.boot);
    }
    return r;
}

// The demo to its end; the frame limit only guards against a hang.
DiscRun run_demo(TempDir& dir, const std::string& disc, const std::vector<std::string>& env = {},
                 const char* runner = GUESTRUN) {
    return run(dir, disc, {"--frames", "2000"}, env, runner);
}

uint32_t header_word(const std::string& exe, uint32_t offset) {
    uint32_t w = 0;
    if (exe.size() >= offset + 4) std::memcpy(&w, exe.data() + offset, 4);
    return w;
}

uint32_t byte_sum(const std::string& bytes) {
    uint32_t sum = 0;
    for (unsigned char c : bytes) sum += c;
    return sum;
}

void expect_demo_completed_from_disc(const DiscRun& r) {
    EXPECT_EQ(r.child.status, 0) << r.child.err;
    EXPECT_EQ(r.summary.string("exit_reason"), "returned");
    EXPECT_EQ(r.summary.number("unknown_dispatch"), 0u);
    EXPECT_EQ(r.summary.number("game_started"), 1u);
    const DemoResults& d = r.results;
    EXPECT_EQ(d.state, DEMO_STATE_DONE);
    EXPECT_EQ(d.error, 0u);
    EXPECT_EQ(d.frames_drawn, DEMO_FRAMES);
    EXPECT_NE(d.flags & DEMO_FLAG_DISC_DATA, 0u);
    EXPECT_NE(d.flags & DEMO_FLAG_SHUTDOWN, 0u);
    const std::string logo = read_file(DEMO_LOGO_TXT);
    EXPECT_EQ(d.disc_bytes, logo.size());
    EXPECT_EQ(d.disc_checksum, byte_sum(logo));
    EXPECT_GT(d.logo_runs, 0u);
    // While it read the disc the demo read the pad each VBlank, and nothing was pressed.
    EXPECT_GT(d.attract_polls, 10u);
    EXPECT_EQ(d.flags & (DEMO_FLAG_PLAY | DEMO_FLAG_EARLY_PRESS), 0u);
}

void expect_same_boot(const BootRecord& a, const BootRecord& b) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "boot records differ";
}

TEST(GuestrunDisc, BootsTheDemoFromItsDiscThroughOurBios) {
    TempDir cue_dir, chd_dir;
    DiscRun cue = run_demo(cue_dir, k_cue);
    expect_demo_completed_from_disc(cue);
    EXPECT_EQ(cue.summary.string("vram_crc32"), k_disc_vram_crc32);
    EXPECT_GT(cue.summary.number("dispatch", "game_compiled"), 0u) << "the EXE loaded by DMA is the one compiled";
    // The boot: SYSTEM.CNF's BOOT and STACK, the text read sector by sector by
    // DMA, every answer of the drive taken through its interrupt.
    const BootRecord& b = cue.boot;
    EXPECT_EQ(b.magic, BOOT_RECORD_MAGIC);
    EXPECT_EQ(b.outcome, BOOT_OUTCOME_DISC);
    EXPECT_STREQ(b.boot_path, "cdrom:\\VNDR_000.01;1");
    EXPECT_EQ(b.stack, 0x801FFFF0u);
    const std::string exe = read_file(DEMO_EXE);
    EXPECT_EQ(b.entry, header_word(exe, 0x10));
    EXPECT_EQ(b.text_sectors, (header_word(exe, 0x1C) + 2047) / 2048);
    EXPECT_GT(b.dma_sectors, b.text_sectors + 1) << "the header and the file system came by DMA too";
    EXPECT_GT(b.cd_interrupts, 2 * b.dma_sectors);
    EXPECT_GT(cue.summary.number("irq_deliveries", "cdrom"), b.cd_interrupts) << "the demo's own reads";
    EXPECT_EQ(std::string(cue.ram.data() + (0x10000 - 2048), 8), "PS-X EXE");

    // The CHD of the same disc: the same run to the cycle.
    DiscRun chd = run_demo(chd_dir, k_chd);
    expect_demo_completed_from_disc(chd);
    EXPECT_EQ(chd.summary.string("vram_crc32"), k_disc_vram_crc32);
    EXPECT_EQ(chd.summary.number("cycles"), cue.summary.number("cycles"));
    EXPECT_EQ(std::memcmp(&chd.results, &cue.results, sizeof cue.results), 0) << "result blocks differ";
    expect_same_boot(chd.boot, cue.boot);
    ASSERT_EQ(chd.ram.size(), 0x200000u);
    expect_same_ram(chd.ram, cue.ram, k_game_ram_lo);
}

// The side-loaded demo with its disc in the drive reads the same logo and
// ends with the same picture; the boot reads nothing from the disc itself.
TEST(GuestrunDisc, TheSideLoadedDemoReadsTheDiscInTheDrive) {
    TempDir dir;
    DiscRun r = run(dir, k_cue, {"--exe", DEMO_EXE, "--frames", "2000"});
    expect_demo_completed_from_disc(r);
    EXPECT_EQ(r.summary.string("vram_crc32"), k_disc_vram_crc32);
    EXPECT_EQ(r.boot.outcome, BOOT_OUTCOME_SIDELOADED);
    EXPECT_EQ(r.boot.cd_interrupts, 0u);
}

// One execution path swapped: the same picture, result block, game RAM and boot.
struct Variant {
    const char* name;
    std::vector<std::string> env;
    void (*check)(const DiscRun& run);
    const char* runner = GUESTRUN;
};

void game_interpreted(const DiscRun& r) {
    EXPECT_EQ(r.summary.number("dispatch", "game_compiled"), 0u);
    EXPECT_GT(r.summary.number("dispatch", "interpreted_runs"), 0u);
}
void kernel_interpreted(const DiscRun& r) {
    EXPECT_EQ(r.summary.number("bless", "native_hits"), 0u);
}
void kernel_call_tier(const DiscRun& r) {
    EXPECT_GT(r.summary.number("bios_hle", "calls_handled"), 0u);
}
void boot_skip(const DiscRun& r) {
    EXPECT_EQ(r.summary.number("bios_hle", "shell_skips"), 1u);
}
void idle_skip(const DiscRun& r) {
    EXPECT_GT(r.summary.number("idle_skip", "skips"), 0u);
}

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class GuestrunDiscVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(GuestrunDiscVariant, EndsWithTheSamePictureGameRamAndBoot) {
    TempDir ref_dir, dir;
    DiscRun ref = run_demo(ref_dir, k_cue);
    DiscRun r = run_demo(dir, k_cue, GetParam().env, GetParam().runner);
    expect_demo_completed_from_disc(r);
    EXPECT_EQ(r.summary.string("vram_crc32"), k_disc_vram_crc32);
    EXPECT_EQ(std::memcmp(&r.results, &ref.results, sizeof r.results), 0) << "result blocks differ";
    expect_same_boot(r.boot, ref.boot);
    ASSERT_EQ(r.ram.size(), 0x200000u);
    expect_same_ram(r.ram, ref.ram, k_game_ram_lo);
    GetParam().check(r);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, GuestrunDiscVariant,
    ::testing::Values(Variant{"GameInterpreted", {"PSX_FORCE_INTERP=1"}, game_interpreted, GUESTRUN_NOGAME},
                      Variant{"KernelInterpreted", {"PSX_KERNEL_BLESS=0"}, kernel_interpreted},
                      Variant{"KernelCallTier", {"PSX_BIOS_HLE=1", "PSX_BIOS_HLE_KEEP_INTRO=1"}, kernel_call_tier},
                      Variant{"BootSkip", {"PSX_BIOS_HLE=1"}, boot_skip},
                      Variant{"IdleSkip", {"PSX_IDLE_SKIP=1"}, idle_skip}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// ---- discs the boot cannot start ----

// A raw disc with its cue sheet of the given files; the cue's path.
std::string make_disc(const TempDir& dir, const DiscFiles& files) {
    const std::string iso = make_fixture_iso(dir, files);
    DiscMakerSpec spec;
    spec.iso_path = iso;
    spec.out_stem = dir.file("disc");
    std::string error;
    EXPECT_TRUE(discmaker_build(spec, &error)) << error;
    return dir.file("disc.cue");
}

// The demo's executable with header words replaced.
std::string patched_exe(std::initializer_list<std::pair<uint32_t, uint32_t>> words) {
    std::string exe = read_file(DEMO_EXE);
    for (const auto& [offset, value] : words) std::memcpy(exe.data() + offset, &value, 4);
    return exe;
}

// Each disc the boot cannot start stops the machine with the BIOS's reason
// printed in one line, instead of idling without a word.
TEST(GuestrunDisc, DiscsTheBootCannotStartStopWithTheReason) {
    const std::string cnf = "BOOT = cdrom:\\MAIN.EXE;1\r\n";
    const std::string exe = "cdrom:\\MAIN.EXE;1";
    const uint32_t text_size = header_word(read_file(DEMO_EXE), 0x1C);
    const std::string text = std::to_string(text_size);
    char load_address[16];
    std::snprintf(load_address, sizeof load_address, "0x%08X", header_word(read_file(DEMO_EXE), 0x18));
    struct Case {
        const char* name;
        DiscFiles files;
        uint32_t outcome;
        std::string reason;  // after "BIOS: cannot start the disc: "
    } cases[] = {
        {"no SYSTEM.CNF", {{"README.TXT", "nothing to boot\n"}}, BOOT_OUTCOME_NO_CNF, "it holds no SYSTEM.CNF"},
        {"no BOOT line", {{"SYSTEM.CNF", "TCB = 4\r\nSTACK = 801FFFF0\r\n"}}, BOOT_OUTCOME_NO_CNF,
         "SYSTEM.CNF has no BOOT line"},
        {"a name of 100,000 characters", {{"SYSTEM.CNF", "BOOT = cdrom:\\" + std::string(100000, 'A') + ";1\r\n"}},
         BOOT_OUTCOME_NO_CNF, "the BOOT line of SYSTEM.CNF is longer than 63 characters"},
        {"another device", {{"SYSTEM.CNF", "BOOT = host:\\MAIN.EXE;1\r\n"}, {"MAIN.EXE", read_file(DEMO_EXE)}},
         BOOT_OUTCOME_NO_CNF, "the BOOT line of SYSTEM.CNF names a file on a device other than cdrom: host:\\MAIN.EXE;1"},
        {"missing executable", {{"SYSTEM.CNF", cnf}}, BOOT_OUTCOME_NO_EXE,
         "the file SYSTEM.CNF boots is not on the disc: " + exe},
        {"empty executable", {{"SYSTEM.CNF", cnf}, {"MAIN.EXE", ""}}, BOOT_OUTCOME_BAD_EXE, exe + " is empty (0 bytes)"},
        {"not an executable", {{"SYSTEM.CNF", cnf}, {"MAIN.EXE", pattern_bytes(6144, 7)}}, BOOT_OUTCOME_BAD_EXE,
         "not a PS-X EXE: " + exe},
        {"text longer than the file",
         {{"SYSTEM.CNF", cnf}, {"MAIN.EXE", patched_exe({{0x1C, text_size + 2048}})}},
         BOOT_OUTCOME_BAD_EXE,
         exe + ": its text of " + std::to_string(text_size + 2048) + " bytes at " + load_address + " runs past the end of the file"},
        {"text past the end of RAM",
         {{"SYSTEM.CNF", cnf}, {"MAIN.EXE", patched_exe({{0x18, 0x801FF800u}})}},
         BOOT_OUTCOME_BAD_EXE,
         exe + ": its text of " + text + " bytes at 0x801FF800 does not fit in game RAM (0x00010000 to 0x00200000)"},
        {"text over the kernel", {{"SYSTEM.CNF", cnf}, {"MAIN.EXE", patched_exe({{0x18, 0x8000C000u}})}},
         BOOT_OUTCOME_BAD_EXE,
         exe + ": its text of " + text + " bytes at 0x8000C000 does not fit in game RAM (0x00010000 to 0x00200000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DiscRun r = run(dir, make_disc(dir, c.files), {"--frames", "600"}, {}, GUESTRUN_NOGAME);
        EXPECT_EQ(r.child.status, 1) << r.child.err;
        const std::string line = "vandrel: guest: BIOS: cannot start the disc: " + c.reason + "\n";
        EXPECT_NE(("\n" + r.child.out).find("\n" + line), std::string::npos) << r.child.out;
        EXPECT_EQ(r.summary.string("exit_reason"), "fatal");
        EXPECT_EQ(r.summary.number("game_started"), 0u);
        EXPECT_EQ(r.summary.number("unknown_dispatch"), 0u);
        EXPECT_EQ(r.boot.outcome, c.outcome);
        EXPECT_GT(r.boot.cd_interrupts, 4u) << "the disc was read";
    }
}

// BOOT and STACK written in small letters, the executable in a directory.
TEST(GuestrunDisc, BootsFromADirectoryOnTheStackSystemCnfNames) {
    TempDir dir;
    const std::string disc = make_disc(
        dir, {{"SYSTEM.CNF", "boot=cdrom:/game/demo.exe\nstack=801ff000\n"}, {"GAME/DEMO.EXE", read_file(DEMO_EXE)}});
    DiscRun r = run(dir, disc, {"--frames", "60"});
    EXPECT_EQ(r.child.status, 0) << r.child.err;
    EXPECT_EQ(r.boot.outcome, BOOT_OUTCOME_DISC);
    EXPECT_STREQ(r.boot.boot_path, "cdrom:/game/demo.exe");
    EXPECT_EQ(r.boot.stack, 0x801FF000u);
    EXPECT_EQ(r.summary.number("game_started"), 1u);
    // The demo finds no logo on this disc and says so.
    EXPECT_EQ(r.results.error, DEMO_ERR_DISC_DATA);
}

TEST(GuestrunDisc, ADiscThatCannotBeMountedIsRefused) {
    TempDir dir;
    ASSERT_TRUE(
        write_file(dir.file("lost.cue"), "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
    DiscRun r = run(dir, dir.file("lost.cue"));
    EXPECT_EQ(r.child.status, 2);
    EXPECT_NE(r.child.err.find("guestrun: cannot mount disc image " + dir.file("lost.cue")), std::string::npos)
        << r.child.err;
    EXPECT_FALSE(file_exists(dir.file("summary.json")));
}

}  // namespace
