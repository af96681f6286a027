// Save states of the running demo, booted from its disc: saved at frame N,
// run on, loaded, run to frame M again, the picture, the RAM and the game's
// results equal those of the run that was never interrupted; in-process and
// across a restart of the process, generated and interpreted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "guest/demo/demo_results.h"
#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"

namespace {

// The demo's movie plays from about frame 67 to frame 113; its frame loop
// (with the second thread) runs from there.
constexpr int k_end_frame = 180;
constexpr int k_load_frame = 160;

struct StateRun {
    ChildRun child;
    RunSummary summary;
    std::string ram, vram;
};

StateRun run(TempDir& dir, const char* runner, std::vector<std::string> extra, std::vector<std::string> env = {}) {
    std::vector<std::string> args = {"--bios", VANDREL_BIOS_ROM, "--disc", DEMO_DIR "/demo.cue",
                                     "--summary", dir.file("summary.json"), "--dump-ram", dir.file("ram.bin"),
                                     "--dump-vram", dir.file("vram.bin")};
    args.insert(args.end(), extra.begin(), extra.end());
    StateRun r;
    r.child = child_run(dir.path(), runner, args, env);
    r.summary = summary_read(dir.file("summary.json"));
    r.ram = read_file(dir.file("ram.bin"));
    r.vram = read_file(dir.file("vram.bin"));
    return r;
}

const DemoResults& results(const StateRun& r) {
    return *reinterpret_cast<const DemoResults*>(r.ram.data() + (DEMO_RESULTS_ADDR & 0x1FFFFF));
}

void expect_same_machine(const StateRun& ref, const StateRun& r) {
    ASSERT_EQ(r.child.status, 0) << r.child.err;
    EXPECT_NE(r.child.err.find("savestate: LOADED slot 0"), std::string::npos) << r.child.err;
    EXPECT_EQ(r.summary.number("vblanks"), ref.summary.number("vblanks"));
    EXPECT_EQ(r.summary.number("cycles"), ref.summary.number("cycles"));
    EXPECT_EQ(r.summary.string("vram_crc32"), ref.summary.string("vram_crc32"));
    EXPECT_EQ(r.summary.string("ram_crc32"), ref.summary.string("ram_crc32"));
    ASSERT_EQ(r.ram.size(), 0x200000u);
    EXPECT_EQ(std::memcmp(&results(r), &results(ref), sizeof(DemoResults)), 0) << "the game's results block";
    expect_same_ram(ref.ram, r.ram, 0);
}

struct Mode {
    const char* name;
    const char* runner;
    std::vector<std::string> env;
};

class GuestrunSavestate : public ::testing::TestWithParam<Mode> {};

// Save points across the whole run: the BIOS reading the game from the disc
// (the drive streaming, its catch-up after a load switched off so that the
// timing repeats), the movie streaming its pictures and sound, the game's
// frames with their VBlank handler and the worker thread. Each save is requested from the VBlank callback, inside the
// interrupt's delivery, and lands at the next safe interrupt check.
TEST_P(GuestrunSavestate, LoadingRepeatsTheUninterruptedRun) {
    const Mode& m = GetParam();
    std::vector<std::string> env = m.env;
    env.push_back("PSX_SAVESTATE_CD_BOOST=0");
    TempDir ref_dir;
    StateRun ref = run(ref_dir, m.runner, {"--frames", std::to_string(k_end_frame)}, env);
    ASSERT_EQ(ref.child.status, 0) << ref.child.err;
    for (int n : {3, 18, 33, 47, 66, 79, 92, 105, 118, 131, 150}) {
        SCOPED_TRACE("saved at frame " + std::to_string(n));
        TempDir dir;
        StateRun r = run(dir, m.runner,
                         {"--frames", std::to_string(k_end_frame), "--state-dir", "st", "--save-at", std::to_string(n),
                          "--load-at", std::to_string(k_load_frame)},
                         env);
        EXPECT_NE(r.child.err.find("savestate: SAVED slot 0"), std::string::npos) << r.child.err;
        expect_same_machine(ref, r);
    }
}

// The demo's second BIOS thread waits in each frame for the root counter's
// interrupt. Saves requested at an interrupt check while it is the current
// thread land there, and loading one resumes that thread: the run ends as the
// uninterrupted one.
TEST_P(GuestrunSavestate, ASaveTakenInTheSecondThreadRepeatsTheRun) {
    const Mode& m = GetParam();
    std::vector<std::string> env = m.env;
    env.push_back("PSX_SAVESTATE_CD_BOOST=0");
    TempDir ref_dir;
    StateRun ref = run(ref_dir, m.runner, {"--frames", std::to_string(k_end_frame)}, env);
    ASSERT_EQ(ref.child.status, 0) << ref.child.err;
    for (int n : {3, 120, 135}) {
        SCOPED_TRACE("save armed at frame " + std::to_string(n));
        TempDir dir;
        StateRun r = run(dir, m.runner,
                         {"--frames", std::to_string(k_end_frame), "--state-dir", "st", "--save-at", std::to_string(n),
                          "--save-site", "thread", "--load-at", std::to_string(k_load_frame)},
                         env);
        EXPECT_NE(r.child.err.find("savestate: SAVED slot 0"), std::string::npos) << r.child.err;
        EXPECT_NE(r.child.err.find("guestrun: save landed in thread 1 "), std::string::npos) << r.child.err;
        expect_same_machine(ref, r);
    }
}

// Saved by one process, loaded at start-up (PSX_LOAD_SLOT) by the next, once
// the demo's reads from the disc (logo, code overlay and movie) are over: with
// the drive's catch-up on, a load while the disc streams is not an exact repeat.
TEST_P(GuestrunSavestate, ASlotSavedByOneProcessStartsTheNext) {
    const Mode& m = GetParam();
    TempDir ref_dir;
    StateRun ref = run(ref_dir, m.runner, {"--frames", std::to_string(k_end_frame)}, m.env);
    TempDir dir;
    StateRun first = run(dir, m.runner, {"--frames", "126", "--state-dir", "st", "--save-at", "125"}, m.env);
    ASSERT_EQ(first.child.status, 0) << first.child.err;
    std::vector<std::string> env = m.env;
    env.push_back("PSX_LOAD_SLOT=0");
    StateRun second =
        run(dir, m.runner, {"--frames", std::to_string(k_end_frame), "--state-dir", "st", "--resume-frame", "125"}, env);
    EXPECT_NE(second.child.out.find("vandrel: PSX_LOAD_SLOT=0 staged"), std::string::npos) << second.child.out;
    expect_same_machine(ref, second);
}

INSTANTIATE_TEST_SUITE_P(Modes, GuestrunSavestate,
                         ::testing::Values(Mode{"Generated", GUESTRUN, {}},
                                           Mode{"Interpreted", GUESTRUN_NOGAME, {"PSX_FORCE_INTERP=1"}}),
                         [](const ::testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

// A state loaded at the VBlank it was saved at runs on exactly as the machine
// it was taken from: the demo plays to its end in the same number of cycles,
// with the same picture, RAM and sound. The devices and the sound chip lag
// the clock between their events, so this fails when a save takes them as
// they stand or a load restarts the sound a frame late. Once while the disc
// streams (the drive's catch-up after a load off), once after.
TEST(GuestrunSavestateExact, ALoadAtTheSavedFrameRunsOnLikeTheLiveMachine) {
    TempDir ref_dir;
    StateRun ref = run(ref_dir, GUESTRUN, {"--dump-audio", ref_dir.file("audio.wav")});
    ASSERT_EQ(ref.child.status, 0) << ref.child.err;
    ASSERT_EQ(ref.summary.string("exit_reason"), "returned");
    const std::string ref_audio = read_file(ref_dir.file("audio.wav"));
    ASSERT_FALSE(ref_audio.empty());
    const struct {
        int frame;
        std::vector<std::string> env;
    } cases[] = {{47, {"PSX_SAVESTATE_CD_BOOST=0"}}, {150, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("saved and loaded at frame " + std::to_string(c.frame));
        TempDir dir;
        const std::string n = std::to_string(c.frame);
        StateRun r = run(dir, GUESTRUN,
                         {"--state-dir", "st", "--save-at", n, "--load-at", n, "--dump-audio", dir.file("audio.wav")},
                         c.env);
        ASSERT_EQ(r.child.status, 0) << r.child.err;
        EXPECT_NE(r.child.err.find("savestate: LOADED slot 0"), std::string::npos) << r.child.err;
        EXPECT_EQ(r.summary.string("exit_reason"), "returned");
        EXPECT_EQ(r.summary.number("cycles"), ref.summary.number("cycles"));
        EXPECT_EQ(r.summary.string("vram_crc32"), ref.summary.string("vram_crc32"));
        EXPECT_EQ(r.summary.string("ram_crc32"), ref.summary.string("ram_crc32"));
        EXPECT_TRUE(read_file(dir.file("audio.wav")) == ref_audio) << "the sound of the run";
    }
}

// With BIOS threads on host fibers a load cannot rebuild the threads' host
// stacks: the save still lands, the load is refused, and the run goes on as
// the uninterrupted one.
TEST(GuestrunSavestateFibers, SavesLandAndLoadsAreRefused) {
    const std::vector<std::string> env = {"PSX_HLE_SCHEDULER=0"};
    TempDir ref_dir;
    StateRun ref = run(ref_dir, GUESTRUN, {"--frames", std::to_string(k_end_frame)}, env);
    TempDir dir;
    StateRun r = run(dir, GUESTRUN,
                     {"--frames", std::to_string(k_end_frame), "--state-dir", "st", "--save-at", "40", "--load-at",
                      std::to_string(k_load_frame)},
                     env);
    ASSERT_EQ(r.child.status, 0) << r.child.err;
    EXPECT_NE(r.child.err.find("savestate: SAVED slot 0"), std::string::npos) << r.child.err;
    EXPECT_NE(r.child.err.find("savestate: load requires the HLE scheduler"), std::string::npos) << r.child.err;
    EXPECT_EQ(r.summary.string("vram_crc32"), ref.summary.string("vram_crc32"));
    EXPECT_EQ(r.summary.string("ram_crc32"), ref.summary.string("ram_crc32"));
}

// With the drive's catch-up on (the default) a load while the disc streams
// still brings the game to its end with every result in place.
TEST(GuestrunSavestateCdBoost, ALoadWhileTheDiscStreamsStillFinishesTheGame) {
    TempDir dir;
    StateRun r = run(dir, GUESTRUN, {"--frames", "2000", "--state-dir", "st", "--save-at", "10", "--load-at", "30"});
    ASSERT_EQ(r.child.status, 0) << r.child.err;
    EXPECT_NE(r.child.err.find("savestate: LOADED slot 0"), std::string::npos) << r.child.err;
    EXPECT_EQ(r.summary.string("exit_reason"), "returned");
    const DemoResults& d = results(r);
    EXPECT_EQ(d.state, DEMO_STATE_DONE);
    EXPECT_EQ(d.error, 0u);
    EXPECT_EQ(d.frames_drawn, DEMO_FRAMES);
}

// With the drive's catch-up on, a state saved and loaded at any frame of our
// BIOS's reads from the disc (volume, directory, SYSTEM.CNF, the EXE's header
// and text: frames 1 to 34) and at a spread of the game's frames plays on to
// the demo's end with the uninterrupted run's picture. The catch-up shortens
// the drive's waits after the load; the BIOS's read of one sector must still
// get that sector, not the next one the shortened stream brings.
TEST(GuestrunSavestateCdBoost, AStateSavedAtAnyFrameLoadsAndPlaysOn) {
    TempDir ref_dir;
    StateRun ref = run(ref_dir, GUESTRUN, {});
    ASSERT_EQ(ref.child.status, 0) << ref.child.err;
    ASSERT_EQ(ref.summary.string("exit_reason"), "returned");
    std::vector<int> frames;
    for (int n = 1; n <= 34; ++n) frames.push_back(n);
    for (int n = 40; n <= 230; n += 10) frames.push_back(n);
    for (int n : frames) {
        SCOPED_TRACE("saved and loaded at frame " + std::to_string(n));
        TempDir dir;
        const std::string f = std::to_string(n);
        StateRun r = run(dir, GUESTRUN, {"--state-dir", "st", "--save-at", f, "--load-at", f});
        EXPECT_EQ(r.child.status, 0) << r.child.err;
        EXPECT_NE(r.child.err.find("savestate: LOADED slot 0"), std::string::npos) << r.child.err;
        EXPECT_EQ(r.child.err.find("FATAL"), std::string::npos) << r.child.err;
        EXPECT_EQ(r.child.out.find("cannot start the disc"), std::string::npos) << r.child.out;
        EXPECT_EQ(r.summary.string("exit_reason"), "returned");
        EXPECT_EQ(r.summary.string("vram_crc32"), ref.summary.string("vram_crc32"));
    }
    // Saved by one process while the BIOS reads the EXE, loaded at start-up
    // by the next.
    TempDir dir;
    StateRun first = run(dir, GUESTRUN, {"--frames", "23", "--state-dir", "st", "--save-at", "22"});
    ASSERT_EQ(first.child.status, 0) << first.child.err;
    StateRun second = run(dir, GUESTRUN, {"--state-dir", "st", "--resume-frame", "22"}, {"PSX_LOAD_SLOT=0"});
    EXPECT_EQ(second.child.status, 0) << second.child.err;
    EXPECT_NE(second.child.err.find("savestate: LOADED slot 0"), std::string::npos) << second.child.err;
    EXPECT_EQ(second.child.err.find("FATAL"), std::string::npos) << second.child.err;
    EXPECT_EQ(second.summary.string("vram_crc32"), ref.summary.string("vram_crc32"));
}

// One save of slot 0 at a frame, in st/ of dir; the slot's file names.
struct SlotFiles {
    ChildRun child;
    std::string pst, thumb;
};

SlotFiles save_slot_at(TempDir& dir, int frame) {
    SlotFiles f;
    f.child = child_run(dir.path(), GUESTRUN,
                        {"--bios", VANDREL_BIOS_ROM, "--disc", DEMO_DIR "/demo.cue", "--frames",
                         std::to_string(frame + 1), "--state-dir", "st", "--save-at", std::to_string(frame)});
    for (const auto& e : std::filesystem::directory_iterator(dir.file("st/openbios"))) {
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pst") == 0) {
            f.pst = "st/openbios/" + name;
            f.thumb = f.pst.substr(0, f.pst.size() - 4) + ".thumb";
        }
    }
    return f;
}

void make_old(const std::string& path) {
    const time_t hour_ago = time(nullptr) - 3600;
    const timespec times[2] = {{hour_ago, 0}, {hour_ago, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A disk too full for the thumbnail after the state: the save stands, the
// failure is said, and the earlier save's picture is not left beside it.
TEST(GuestrunSlotFiles, AThumbnailThatCannotBeWrittenIsReportedAndTheOldOneGoes) {
    TempDir dir;
    SlotFiles first = save_slot_at(dir, 10);
    ASSERT_EQ(first.child.status, 0) << first.child.err;
    ASSERT_FALSE(first.pst.empty());
    ASSERT_TRUE(file_exists(dir.file(first.thumb)));
    // The limit below lets the state through and stops the thumbnail.
    constexpr rlim_t k_limit = 45000;
    ASSERT_LT(read_file(dir.file(first.pst)).size(), k_limit - 4096) << "the state no longer fits under the limit";
    ASSERT_GT(read_file(dir.file(first.thumb)).size(), k_limit);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = k_limit;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);  // inherited: a write past the limit fails with EFBIG
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SlotFiles second = save_slot_at(dir, 11);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(second.child.status, 0) << second.child.err;
    EXPECT_NE(second.child.err.find("savestate: SAVED slot 0"), std::string::npos) << second.child.err;
    EXPECT_NE(second.child.err.find("savestate: slot 0 thumbnail not written to " + first.thumb +
                                    ": File too large; the slot is shown without a picture"),
              std::string::npos)
        << second.child.err;
    EXPECT_FALSE(file_exists(dir.file(first.thumb)));
}

// Temporaries a killed save left beside the slot's files go at the next save
// of that slot; one a writer at work holds (its lock) and other names stay.
TEST(GuestrunSlotFiles, StaleTemporariesOfTheSlotGoAtItsNextSave) {
    TempDir dir;
    SlotFiles first = save_slot_at(dir, 10);
    ASSERT_EQ(first.child.status, 0) << first.child.err;
    ASSERT_FALSE(first.pst.empty());
    const std::string stale_pst = dir.file(first.pst + ".tmp0123abcd");
    const std::string stale_thumb = dir.file(first.thumb + ".tmp89abcdef");
    const std::string busy = dir.file(first.pst + ".tmpfeedface");
    const std::string other = dir.file("st/openbios/notes.txt.tmp01234567");
    for (const std::string& path : {stale_pst, stale_thumb, busy, other}) {
        ASSERT_TRUE(write_file(path, "partial"));
        make_old(path);
    }
    const int lock = open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    SlotFiles second = save_slot_at(dir, 11);
    close(lock);
    ASSERT_EQ(second.child.status, 0) << second.child.err;
    EXPECT_FALSE(file_exists(stale_pst));
    EXPECT_FALSE(file_exists(stale_thumb));
    EXPECT_TRUE(file_exists(busy));
    EXPECT_TRUE(file_exists(other));
}

}  // namespace
