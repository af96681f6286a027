#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/frame_counters.h"
#include "diag/crash_trace.h"
#include "diag/freeze_dump.h"
#include "diag/freeze_heartbeat.h"
#include "diag/machine_probe.h"
#include "platform/host_clock.h"
#include "tests/diag/json_check.h"
#include "tests/diag/reply_text.h"
#include "tests/testkit/temp_dir.h"

namespace {


FreezeSample sample(uint64_t frame, uint64_t exc_re, uint32_t fn, uint32_t store, uint64_t insns) {
    FreezeSample s{};
    s.frame = frame;
    s.exc_re = exc_re;
    s.cur_fn = fn;
    s.store_pc = store;
    s.dirty_insns = insns;
    return s;
}

TEST(FreezeClassify, WindowCases) {
    const FreezeSample o = sample(100, 1000, 0x80010000, 0x80010010, 500);
    struct Case {
        FreezeSample n;
        uint32_t expect;
        const char* what;
    } cases[] = {
        {sample(100, 1000, 0x80020000, 0x80020010, 900), FREEZE_HARD, "frame stood still while all else moved"},
        {sample(99, 1000, 0x80020000, 0x80020010, 900), FREEZE_HARD, "frame went backwards"},
        {sample(125, 601000, 0x80020000, 0x80020010, 900), FREEZE_REENTRY_STORM, "24,000 re-entries per frame"},
        {sample(125, 401000, 0x80020000, 0x80020010, 900), FREEZE_NONE, "16,000 per frame, things move"},
        {sample(125, 401000, 0x80010000, 0x80010010, 500), FREEZE_SPIN, "16,000 per frame, nothing moves"},
        {sample(125, 500, 0x80010000, 0x80010010, 500), FREEZE_SPIN, "re-entry counter was reset"},
        {sample(109, 1000, 0x80020000, 0x80020010, 900), FREEZE_SLOW_FRAMES, "9 frames"},
        {sample(110, 1000, 0x80010000, 0x80010010, 500), FREEZE_SPIN, "10 frames, same place"},
        {sample(110, 1000, 0x80010000, 0x80010010, 501), FREEZE_NONE, "10 frames, interpreter moves"},
    };
    for (const Case& c : cases) EXPECT_EQ(freeze_classify(c.n, o), c.expect) << c.what;
}

// The two ends of a window in one loop make a spin only where every sample
// between them stands there too: a game waiting for its frame in a loop of
// its own is there at both ends by chance and runs elsewhere in between.
TEST(FreezeClassify, ASpinStandsInOnePlaceAtEverySampleOfItsWindow) {
    const FreezeSample wait = sample(100, 1000, 0x800005D8u, 0x800005D8u, 0);
    FreezeSample window[20];
    for (int i = 0; i < 20; ++i) {
        window[i] = wait;
        window[i].frame = 100 + 3u * static_cast<uint64_t>(i);
    }
    const FreezeSample* at[20];
    for (int i = 0; i < 20; ++i) at[i] = &window[i];
    EXPECT_EQ(freeze_classify_window(at, 20), uint32_t{FREEZE_SPIN}) << "in the loop at every sample";
    const struct {
        int sample;
        uint32_t fn, store;
        uint64_t insns;
        const char* what;
    } moved[] = {
        {10, 0x80000950u, 0x80014B84u, 0, "a sample in another function"},
        {1, 0x800005D8u, 0x80013AA0u, 0, "a store elsewhere right after the first sample"},
        {18, 0x800005D8u, 0x800005D8u, 7, "the interpreter ran just before the last"},
    };
    for (const auto& m : moved) {
        FreezeSample s = window[m.sample];
        window[m.sample] = sample(s.frame, s.exc_re, m.fn, m.store, m.insns);
        EXPECT_EQ(freeze_classify_window(at, 20), uint32_t{FREEZE_NONE}) << m.what;
        window[m.sample] = s;
    }
    // The other kinds are the two ends' alone.
    window[19].frame = 100;
    window[10].cur_fn = 0x80000950u;
    EXPECT_EQ(freeze_classify_window(at, 20), uint32_t{FREEZE_HARD});
}

TEST(FreezeDumpPolicyTest, OneDumpPerEpisodeAndOnePerKind) {
    FreezeDumpPolicy p{};
    // A hard freeze followed by more hard-freeze samples: one dump.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);
    EXPECT_EQ(p.dumps_written, 1u);
    EXPECT_EQ(p.suppressed, 0u);
    // 19 healthy samples, a freeze sample, 19 more: still the same episode.
    for (int i = 0; i < 19; ++i) freeze_dump_policy_observe(&p, FREEZE_NONE, 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);
    for (int i = 0; i < 19; ++i) freeze_dump_policy_observe(&p, FREEZE_NONE, 0);
    EXPECT_EQ(p.in_episode, 1u);
    freeze_dump_policy_observe(&p, FREEZE_NONE, 0);
    EXPECT_EQ(p.in_episode, 0u);
    // The hard kind is closed: a new hard episode is only counted.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);
    EXPECT_EQ(p.suppressed, 1u);
}

TEST(FreezeDumpPolicyTest, SlowEpisodeEscalatesToAHardDump) {
    FreezeDumpPolicy p{};
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SLOW_FRAMES, 0), 1);
    EXPECT_EQ(p.pending, FREEZE_SLOW_FRAMES);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SPIN, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 1);
    EXPECT_EQ(p.pending, 1u);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);
    EXPECT_EQ(p.dumps_written, 2u);
    EXPECT_EQ(p.other_done + p.hard_done, 2u);
}

TEST(FreezeDumpPolicyTest, ThreeFailuresCloseAKindAndFatalStopsDumps) {
    FreezeDumpPolicy p{};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_REENTRY_STORM, 0), 1) << i;
        freeze_dump_policy_record_result(&p, 0);
    }
    EXPECT_EQ(p.dump_failures, 3u);
    EXPECT_EQ(p.other_done, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SLOW_FRAMES, 0), 0);
    EXPECT_EQ(p.suppressed, 1u);

    FreezeDumpPolicy q{};
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_HARD, 1), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_FATAL, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(nullptr, FREEZE_HARD, 0), 0);
    freeze_dump_policy_record_result(&q, 1);  // nothing pending
    EXPECT_EQ(q.dumps_written, 0u);
}

TEST(FreezeDumpPath, FormatsOrRefuses) {
    char buf[128];
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1700000000, 3), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    EXPECT_EQ(freeze_dump_format_path(buf, 16, "psx-runtime", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(nullptr, 16, "x", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, nullptr, 1, 0), 0);
}

std::vector<std::string> dumps_here() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) names.push_back(e.path().filename());
    return names;
}

struct Heartbeat : ::testing::Test {
    TempDir tmp{true};
    void SetUp() override {
        diag_probe_set(nullptr);
        freeze_heartbeat_reset();
        *freeze_dump_policy() = FreezeDumpPolicy{};
        s_frame_count = 0;
        g_psx_fatal_reason = nullptr;
    }
    void TearDown() override { g_psx_fatal_reason = nullptr; }
};

TEST_F(Heartbeat, StandingFrameCounterGivesOneHardFreezeDump) {
    for (int i = 0; i < 19; ++i) EXPECT_EQ(heartbeat_write(), FREEZE_NONE) << i;
    EXPECT_TRUE(dumps_here().empty());
    EXPECT_EQ(heartbeat_write(), FREEZE_HARD);
    EXPECT_EQ(heartbeat_write(), FREEZE_HARD);
    std::vector<std::string> dumps = dumps_here();
    ASSERT_EQ(dumps.size(), 1u);
    std::string dump = read_file(dumps[0]);
    EXPECT_TRUE(json_valid(dump)) << dump.substr(0, 3000);
    EXPECT_TRUE(has(dump, "\"wedge_kind\":1,\n  \"wedge_kind_name\":\"hard_freeze\","));
    EXPECT_TRUE(has(dump, "\"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,"));
    EXPECT_TRUE(has(dump, "\"wtrace_all\":[],\n"));
    // The heartbeat ring of the dump holds the 20 samples, one per line.
    EXPECT_TRUE(has(dump, "\"heartbeat_ring\":[\n    {\"wall\":"));

    std::string beat = read_file("psx_freeze_heartbeat.json");
    EXPECT_TRUE(json_valid(beat)) << beat.substr(0, 3000);
    EXPECT_TRUE(has(beat, "\"automatic_freeze_dumps\":1,\n  \"failed_freeze_dumps\":0,"));
    EXPECT_TRUE(has(beat, "\"fatal\":null,"));
    EXPECT_TRUE(has(beat, "\"cpu\":{\"pc\":\"0x00000000\","));
}

TEST_F(Heartbeat, FatalReasonShowsAndStopsDumps) {
    g_psx_fatal_reason = "GPU \"stuck\"\n";
    for (int i = 0; i < 25; ++i) heartbeat_write();
    EXPECT_TRUE(dumps_here().empty());
    std::string beat = read_file("psx_freeze_heartbeat.json");
    EXPECT_TRUE(has(beat, "\"fatal\":\"GPU \\\"stuck\\\" \","));
    EXPECT_TRUE(json_valid(beat));
}

TEST_F(Heartbeat, RingKeepsTheLast64SamplesAndHealthyRunsDumpNothing) {
    for (int i = 0; i < 70; ++i) {
        s_frame_count += 6;
        g_debug_current_func_addr = 0x80010000 + static_cast<uint32_t>(i);
        EXPECT_EQ(heartbeat_write(), FREEZE_NONE);
    }
    std::string beat = read_file("psx_freeze_heartbeat.json");
    EXPECT_TRUE(has(beat, "\"ring\":[\n    {\"wall\":"));
    EXPECT_TRUE(has(beat, "\"frame\":42,"));   // sample 7, the oldest held
    EXPECT_FALSE(has(beat, "\"frame\":36,"));  // sample 6, overwritten
    EXPECT_TRUE(has(beat, "\"frame\":420,"));
    EXPECT_TRUE(dumps_here().empty());
    g_debug_current_func_addr = 0;
}

// A stop the program holds is no freeze, however long: nothing is classified
// while it lasts, and the window starts again when it ends, so only 1.9 s
// standing still after it counts. A stop begun and ended between two samples
// restarts the window too.
TEST_F(Heartbeat, AHeldStopIsNoFreezeAndTheWindowStartsAgainAfterIt) {
    // n samples, frames_each frames apart (a game that runs moves on from function to function).
    auto beats = [](int n, uint64_t frames_each) {
        uint32_t worst = FREEZE_NONE;
        for (int i = 0; i < n; ++i) {
            s_frame_count += frames_each;
            if (frames_each) ++g_debug_current_func_addr;
            worst = std::max(worst, heartbeat_write());
        }
        return worst;
    };
    EXPECT_EQ(beats(25, 6), FREEZE_NONE);
    freeze_heartbeat_hold_begin();
    freeze_heartbeat_hold_begin();  // nested: a load from inside the menu
    EXPECT_EQ(beats(30, 0), FREEZE_NONE) << "frames stood still inside the stop";
    freeze_heartbeat_hold_end();
    EXPECT_EQ(beats(5, 0), FREEZE_NONE) << "one stop still held";
    freeze_heartbeat_hold_end();
    EXPECT_EQ(beats(19, 0), FREEZE_NONE) << "the window started again when the stop ended";
    EXPECT_EQ(heartbeat_write(), FREEZE_HARD) << "1.9 s standing still after the stop is a freeze";
    EXPECT_EQ(dumps_here().size(), 1u);

    freeze_heartbeat_reset();
    EXPECT_EQ(beats(25, 6), FREEZE_NONE);
    EXPECT_EQ(beats(10, 0), FREEZE_NONE);
    freeze_heartbeat_hold_begin();
    freeze_heartbeat_hold_end();
    EXPECT_EQ(beats(19, 0), FREEZE_NONE) << "a stop between two samples restarted the window";
    EXPECT_EQ(heartbeat_write(), FREEZE_HARD);
    g_debug_current_func_addr = 0;
}

TEST_F(Heartbeat, DumpNumberGrowsWithFailedAttempts) {
    uint32_t before = freeze_dump_next_sequence();
    std::filesystem::create_directory("gone");
    ASSERT_EQ(chdir("gone"), 0);
    std::filesystem::remove("../gone");
    EXPECT_EQ(freeze_dump_write(FreezeDumpValues{}), 0);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    EXPECT_EQ(freeze_dump_write(FreezeDumpValues{}), 1);
    std::vector<std::string> dumps = dumps_here();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], "psx_freeze_dump_psx-runtime_0_" + std::to_string(before + 1) + ".json");
}

// Ten writes a second into a folder that is gone: one line when the file
// stops being written, one when it is written again, nothing in between.
TEST_F(Heartbeat, AFileThatCannotBeWrittenIsNamedOnceAndOnceMoreWhenItIsBack) {
    std::filesystem::create_directory("gone");
    ASSERT_EQ(chdir("gone"), 0);
    std::filesystem::remove("../gone");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) heartbeat_write();
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    for (int i = 0; i < 5; ++i) heartbeat_write();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrel: freeze heartbeat not written to psx_freeze_heartbeat.json: No such file or directory\n"
              "vandrel: freeze heartbeat written to psx_freeze_heartbeat.json again\n");
    EXPECT_TRUE(json_valid(read_file("psx_freeze_heartbeat.json")));
}

TEST(HeartbeatDeathTest, StartCutsTheBackendNameAndStartsOnce) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            freeze_heartbeat_start("a-backend-name-longer-than-thirty-one-characters");
            freeze_heartbeat_start("second");
            bool ok = freeze_heartbeat_started() &&
                      std::string(freeze_heartbeat_backend()) == "a-backend-name-longer-than-thir";
            std::_Exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The start-up is held from the heartbeat's start to the game's first frame:
// however long it stands still, no freeze. After the first frame, 1.9 s
// standing still is one, dumped and named on standard error.
TEST(HeartbeatDeathTest, TheStartUpIsNoFreezeUntilTheFirstFrame) {
    TempDir tmp(true);
    // Samples the heartbeat file holds (each one a line of its ring).
    auto samples = [] {
        const std::string beat = read_file("psx_freeze_heartbeat.json");
        size_t n = 0;
        for (size_t at = beat.find("{\"wall\":"); at != std::string::npos; at = beat.find("{\"wall\":", at + 1)) ++n;
        return n;
    };
    EXPECT_EXIT(
        {
            s_frame_count = 0;
            freeze_heartbeat_start("psx-runtime");
            for (int i = 0; i < 300 && samples() < 30; ++i) platform_sleep_ms(50);
            if (samples() < 30) std::_Exit(2);
            if (!dumps_here().empty()) std::_Exit(3);
            // The dump's line follows the dump's last byte: wait for the line
            // itself (standard error goes to a file meanwhile), then pass it on.
            const int err = dup(STDERR_FILENO);
            const int file = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, STDERR_FILENO);
            __atomic_store_n(&s_frame_count, 1, __ATOMIC_RELAXED);  // the heartbeat's thread reads it meanwhile
            for (int i = 0; i < 300 && read_file("err.txt").find("written to") == std::string::npos; ++i)
                platform_sleep_ms(50);
            const std::string said = read_file("err.txt");
            if (write(err, said.data(), said.size()) < 0) std::_Exit(5);
            std::_Exit(dumps_here().size() == 1 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0),
        "vandrel: freeze dump \\(hard_freeze\\) written to psx_freeze_dump_psx-runtime_[0-9]+_0\\.json in the working "
        "folder, [0-9]+ bytes");
}

// On one processor the start writes the first file itself, so it is in place
// when the start returns. Left to the thread, it came when the start-up gave up
// the processor: at a short run's end.
TEST(HeartbeatDeathTest, StartOnOneProcessorReturnsWithTheFirstFileInPlace) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) std::_Exit(2);
            freeze_heartbeat_start("psx-runtime");
            const std::string beat = read_file("psx_freeze_heartbeat.json");
            const bool whole = beat.size() > 3 && beat.compare(beat.size() - 3, 3, "\n}\n") == 0;
            std::_Exit(whole ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
