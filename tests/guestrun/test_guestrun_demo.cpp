// From the reset vector through our BIOS to the demo and back, headless, as
// the product runs it; then the same run with each execution path swapped for
// another one, which must end with the same picture and the same results.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "guest/bios/boot_record.h"
#include "guest/demo/demo_input.h"
#include "guest/demo/demo_results.h"
#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"

namespace {

// VRAM after the demo's last frame (without a disc, so without the logo).
constexpr const char* k_demo_vram_crc32 = "0x77BE4AD9";
// The sound chip's output over the whole demo, as a WAV file.
constexpr uint32_t k_demo_sound_crc32 = 0x12458E85u;
// VRAM with the shell's picture.
constexpr const char* k_shell_vram_crc32 = "0xB4D7517B";

struct DemoRun {
    ChildRun child;
    RunSummary summary;
    DemoResults results{};
    std::string ram;
};

// RAM the game sees: everything above the kernel's own 64 KiB (whose handler
// stack holds whatever the last interrupt left).
constexpr uint32_t k_game_ram_lo = 0x10000;

DemoRun run_guest(TempDir& dir, const char* exe, const std::vector<std::string>& env,
                  std::vector<std::string> extra = {}, const char* runner = GUESTRUN) {
    std::vector<std::string> args = {"--bios", VANDREL_BIOS_ROM, "--summary", dir.file("summary.json"), "--dump-ram",
                                     dir.file("ram.bin")};
    if (exe) args.insert(args.end(), {"--exe", exe});
    args.insert(args.end(), extra.begin(), extra.end());
    DemoRun r;
    r.child = child_run(dir.path(), runner, args, env);
    r.summary = summary_read(dir.file("summary.json"));
    r.ram = read_file(dir.file("ram.bin"));
    if (r.ram.size() == 0x200000u)
        std::memcpy(&r.results, r.ram.data() + (DEMO_RESULTS_ADDR & 0x1FFFFF), sizeof r.results);
    return r;
}

// The demo to its end; a frame limit far beyond its length guards against a hang.
DemoRun run_demo(TempDir& dir, const std::vector<std::string>& env = {}, const char* runner = GUESTRUN) {
    return run_guest(dir, DEMO_EXE, env, {"--frames", "2000"}, runner);
}

void expect_demo_completed(const DemoRun& r) {
    EXPECT_EQ(r.child.status, 0) << r.child.err;
    EXPECT_EQ(r.summary.string("exit_reason"), "returned");
    EXPECT_EQ(r.summary.number("unknown_dispatch"), 0u);
    const DemoResults& d = r.results;
    EXPECT_EQ(d.magic, DEMO_RESULTS_MAGIC);
    EXPECT_EQ(d.state, DEMO_STATE_DONE);
    EXPECT_EQ(d.error, 0u);
    EXPECT_EQ(d.frames_drawn, DEMO_FRAMES);
    EXPECT_EQ(d.worker_frames, DEMO_FRAMES);
    const uint32_t all = DEMO_FLAG_EVENTS_OPEN | DEMO_FLAG_THREAD_OPEN | DEMO_FLAG_VBLANK_EVERY_FRAME |
                         DEMO_FLAG_TIMER_EVERY_FRAME | DEMO_FLAG_WORKER_RETURNED | DEMO_FLAG_MAIN_RESUMED |
                         DEMO_FLAG_TEXTURE_LOADED | DEMO_FLAG_SHUTDOWN | DEMO_FLAG_PAD | DEMO_FLAG_SOUND;
    EXPECT_EQ(d.flags, all);
    // Pad 1 answers every frame as the keyboard's digital pad with nothing
    // held (a headless run): the square stays put and no button change is
    // logged; the tune's five notes were keyed.
    EXPECT_EQ(d.pad_id, 0x41u);
    EXPECT_EQ(d.pad_frames, DEMO_FRAMES);
    EXPECT_EQ(d.obj_x, uint32_t(DEMO_OBJ_START_X));
    EXPECT_EQ(d.held_log_count, 0u);
    EXPECT_EQ(d.notes, 5u);
}

TEST(GuestrunDemo, BootsThroughOurBiosToTheDemoAndBack) {
    TempDir dir;
    DemoRun r = run_demo(dir);
    expect_demo_completed(r);
    const RunSummary& s = r.summary;
    EXPECT_EQ(s.number("game_started"), 1u);
    EXPECT_GT(s.number("bless", "verified"), 0u) << "kernel bodies copied by the boot run as generated code";
    EXPECT_EQ(s.number("bless", "mismatched"), 0u);
    EXPECT_GT(s.number("bless", "native_hits"), 0u);
    EXPECT_GT(s.number("dispatch", "game_compiled"), 0u);
    EXPECT_GE(s.number("irq_deliveries", "vblank"), DEMO_FRAMES);
    EXPECT_GE(s.number("irq_deliveries", "timer0") + s.number("irq_deliveries", "timer1") +
                  s.number("irq_deliveries", "timer2"),
              DEMO_FRAMES);
    EXPECT_GE(s.number("vblanks"), DEMO_FRAMES);
    EXPECT_EQ(s.number("thread_switches"), uint64_t{r.results.to_worker} + r.results.to_main);
    EXPECT_GT(r.results.to_worker, 0u);
    EXPECT_EQ(s.string("vram_crc32"), k_demo_vram_crc32);
}

// Every sample the sound chip mixed (voices, reverb in its work area, main
// volume) stays the same from run to run.
TEST(GuestrunDemo, MixesTheSameSoundEveryRun) {
    TempDir dir;
    DemoRun r = run_guest(dir, DEMO_EXE, {}, {"--frames", "2000", "--dump-audio", dir.file("sound.wav")});
    expect_demo_completed(r);
    const std::string wav = read_file(dir.file("sound.wav"));
    ASSERT_GT(wav.size(), 44u + 44100u * 4u) << "more than a second of sound";
    EXPECT_EQ(crc32_compute(wav.data(), wav.size()), k_demo_sound_crc32);
}

// One execution path swapped: the picture and the result block stay the same.
struct Variant {
    const char* name;
    std::vector<std::string> env;
    void (*check)(const DemoRun& run, const DemoRun& reference);
    const char* runner = GUESTRUN;
};

void kernel_interpreted(const DemoRun& r, const DemoRun&) {
    EXPECT_EQ(r.summary.number("bless", "verified"), 0u);
    EXPECT_EQ(r.summary.number("bless", "native_hits"), 0u);
    EXPECT_GT(r.summary.number("dispatch", "interpreted_runs"), 0u);
}
void game_interpreted(const DemoRun& r, const DemoRun&) {
    EXPECT_EQ(r.summary.number("dispatch", "game_compiled"), 0u);
    EXPECT_GT(r.summary.number("dispatch", "interpreted_runs"), 0u);
    EXPECT_EQ(r.summary.number("game_started"), 1u);
}
void fibers(const DemoRun& r, const DemoRun& ref) {
    EXPECT_NE(r.child.out.find("LLE (host fibers)"), std::string::npos);
    EXPECT_EQ(r.summary.number("thread_switches"), ref.summary.number("thread_switches"));
}
void precise_slices(const DemoRun& r, const DemoRun& ref) {
    EXPECT_GT(r.summary.number("precise_slices", "fired"), 0u);
    EXPECT_EQ(ref.summary.number("precise_slices", "fired"), 0u);
    EXPECT_EQ(r.summary.number("thread_switches"), ref.summary.number("thread_switches"));
}
void same_thread_switches(const DemoRun& r, const DemoRun& ref) {
    EXPECT_EQ(r.summary.number("thread_switches"), ref.summary.number("thread_switches"));
}
// The demo's frame wait polls RAM: the skipper jumps the clock there, and the
// run still ends at the same cycle.
void idle_skip(const DemoRun& r, const DemoRun& ref) {
    EXPECT_GT(r.summary.number("idle_skip", "skips"), 0u);
    EXPECT_GT(r.summary.number("idle_skip", "cycles"), 0u);
    EXPECT_EQ(ref.summary.number("idle_skip", "skips"), 0u);
    EXPECT_EQ(r.summary.number("cycles"), ref.summary.number("cycles"));
    same_thread_switches(r, ref);
}
void kernel_call_tier(const DemoRun& r, const DemoRun&) {
    EXPECT_EQ(r.summary.number("bios_hle", "calls_on"), 1u);
    EXPECT_EQ(r.summary.number("bios_hle", "boot_skip_on"), 0u);
    EXPECT_EQ(r.summary.number("bios_hle", "shell_skips"), 0u);
    EXPECT_GT(r.summary.number("bios_hle", "calls_handled"), 0u);
}
// The demo draws over all that the shell drew, so the picture stays the same.
void boot_skip(const DemoRun& r, const DemoRun& ref) {
    EXPECT_EQ(r.summary.number("bios_hle", "boot_skip_on"), 1u);
    EXPECT_EQ(r.summary.number("bios_hle", "shell_skips"), 1u);
    EXPECT_EQ(ref.summary.number("bios_hle", "shell_skips"), 0u);
}

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class GuestrunDemoVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(GuestrunDemoVariant, EndsWithTheSamePictureAndGameRam) {
    TempDir ref_dir, dir;
    DemoRun ref = run_demo(ref_dir);
    DemoRun run = run_demo(dir, GetParam().env, GetParam().runner);
    expect_demo_completed(run);
    EXPECT_EQ(run.summary.string("vram_crc32"), ref.summary.string("vram_crc32"));
    EXPECT_EQ(std::memcmp(&run.results, &ref.results, sizeof run.results), 0) << "result blocks differ";
    ASSERT_EQ(run.ram.size(), 0x200000u);
    expect_same_ram(run.ram, ref.ram, k_game_ram_lo);
    GetParam().check(run, ref);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, GuestrunDemoVariant,
    ::testing::Values(Variant{"KernelInterpreted", {"PSX_KERNEL_BLESS=0"}, kernel_interpreted},
                      // The text image guard lets generated code run while its text is unchanged: the
                      // whole game is interpreted by the runner that has no game code.
                      Variant{"GameInterpreted", {"PSX_FORCE_INTERP=1"}, game_interpreted, GUESTRUN_NOGAME},
                      Variant{"HostFibers", {"PSX_HLE_SCHEDULER=0"}, fibers},
                      Variant{"PreciseSlices", {"PSX_PRECISE_SLICE=1"}, precise_slices},
                      Variant{"IdleSkip", {"PSX_IDLE_SKIP=1"}, idle_skip},
                      Variant{"KernelCallTier", {"PSX_BIOS_HLE=1", "PSX_BIOS_HLE_KEEP_INTRO=1"}, kernel_call_tier},
                      Variant{"BootSkip", {"PSX_BIOS_HLE=1"}, boot_skip}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST(GuestrunDemo, WithAnEmptyDriveTheShellDrawsItsPictureAndTheMachineIdles) {
    TempDir dir;
    // The BIOS alone: the boot runs the shell, finds no disc and idles until
    // the frame budget is spent.
    DemoRun r = run_guest(dir, nullptr, {}, {"--frames", "30"});
    EXPECT_EQ(r.child.status, 0) << r.child.err;
    EXPECT_EQ(r.summary.string("exit_reason"), "frames");
    EXPECT_EQ(r.summary.number("vblanks"), 30u);
    EXPECT_EQ(r.summary.number("bios_hle", "shell_skips"), 0u);
    EXPECT_EQ(r.summary.number("game_started"), 0u);
    EXPECT_EQ(r.summary.string("vram_crc32"), k_shell_vram_crc32);
    const std::vector<uint8_t> blank(1024 * 512 * 2, 0);
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", crc32_compute(blank.data(), blank.size()));
    EXPECT_NE(r.summary.string("vram_crc32"), crc) << "VRAM still blank";
    // Init and GetID, each answered twice through the drive's interrupt: the
    // second answer of GetID is the no-disc error.
    ASSERT_EQ(r.ram.size(), 0x200000u);
    BootRecord boot;
    std::memcpy(&boot, r.ram.data() + (BOOT_RECORD_ADDR & 0x1FFFFF), sizeof boot);
    EXPECT_EQ(boot.outcome, BOOT_OUTCOME_NO_DISC);
    EXPECT_EQ(boot.cd_interrupts, 4u);
    EXPECT_EQ(r.summary.number("irq_deliveries", "cdrom"), 4u);
}

TEST(GuestrunDemo, StopsWhenTheFrameOrCycleBudgetIsSpent) {
    {
        TempDir dir;
        DemoRun r = run_guest(dir, DEMO_EXE, {}, {"--frames", "3"});
        EXPECT_EQ(r.child.status, 0) << r.child.err;
        EXPECT_EQ(r.summary.string("exit_reason"), "frames");
        EXPECT_EQ(r.summary.number("vblanks"), 3u);
        EXPECT_EQ(r.results.state, DEMO_STATE_RUNNING);
    }
    {
        TempDir dir;
        // VBlanks come every 564,480 cycles: the budget is seen spent at the second.
        DemoRun r = run_guest(dir, DEMO_EXE, {}, {"--max-cycles", "1000000"});
        EXPECT_EQ(r.child.status, 0) << r.child.err;
        EXPECT_EQ(r.summary.string("exit_reason"), "max_cycles");
        EXPECT_EQ(r.summary.number("vblanks"), 2u);
        EXPECT_GE(r.summary.number("cycles"), 1000000u);
    }
    {
        TempDir dir;
        // Leading zeros are decimal, as in every count the program reads.
        DemoRun r = run_guest(dir, DEMO_EXE, {}, {"--frames", "010"});
        EXPECT_EQ(r.child.status, 0) << r.child.err;
        EXPECT_EQ(r.summary.number("vblanks"), 10u);
    }
}

TEST(GuestrunDemo, AFatalStopExitsWithStatusOneAndStillReports) {
    TempDir dir;
    // The demo with its entry moved into its data, where nothing can run it.
    std::string exe = read_file(DEMO_EXE);
    ASSERT_GT(exe.size(), 2048u);
    uint32_t load = 0, size = 0;
    std::memcpy(&load, exe.data() + 0x18, 4);
    std::memcpy(&size, exe.data() + 0x1C, 4);
    const uint32_t entry = load + size - 8;
    std::memcpy(exe.data() + 0x10, &entry, 4);
    ASSERT_TRUE(write_file(dir.file("bad_entry.exe"), exe));
    DemoRun r = run_guest(dir, dir.file("bad_entry.exe").c_str(), {}, {"--frames", "100"});
    EXPECT_EQ(r.child.status, 1) << r.child.err;
    EXPECT_EQ(r.summary.string("exit_reason"), "fatal");
    EXPECT_EQ(r.summary.number("unknown_dispatch"), 1u);
    EXPECT_TRUE(file_exists(dir.file("psx_crash.txt")));
}

}  // namespace
