// The rollback self-check in a run of the real program: the demo, kept playing
// by the self-check's own random presses, runs past the frame at which the
// first window opens; the window snapshots, records, replays and judges, and
// its verdict shows on standard error and in the run report.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <regex>
#include <set>

#include "tests/app/vandrel_install.h"

namespace {

TEST(VandrelSelfCheck, AWindowOfTheDemoPassesAndTheRunReportCountsIt) {
    VandrelInstall v;
    const std::string report = v.logs() + "/report.json";
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", DEMO_GAME_TOML, "--headless"},
                                 {"PSX_RUN_REPORT=" + report, "PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_SPAN=8",
                                  "PSX_RB_SELFCHECK_MASH=1"});
    // The verdict line is the only one with the tally; the run goes on until told to end.
    const bool judged = child_wait_for_error_output(&c, " (pass=", 120000);
    if (!c.ended) kill(c.pid, SIGTERM);
    const ChildRun r = child_finish(&c);
    ASSERT_TRUE(judged) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;

    EXPECT_TRUE(has_line(r.err, "vandrel: selfcheck enabled interval=600 span=8 fault=0 prime=1 mash=1 rate=75 "
                                "seed=12648430"))
        << r.err;
    // The first window opens at the 900th frame: snapshot, one prime pass, three counted replays.
    EXPECT_NE(r.err.find("vandrel: selfcheck win#1 snap boundary=900 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vandrel: selfcheck win#1 ambient-prime done"), std::string::npos);
    EXPECT_NE(r.err.find("vandrel: selfcheck win#1 replay#3 begin "), std::string::npos);
    EXPECT_NE(r.err.find("vandrel: selfcheck win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; "),
              std::string::npos)
        << r.err;
    // Replay #1 runs from the restored snapshot as the recording ran from the
    // live machine. Only the sound chip may differ: the CD audio the drive had
    // decoded and the chip had not yet mixed is not part of a snapshot, and a
    // reload empties it, so the chip's capture area can differ for a few frames.
    std::smatch drift;
    ASSERT_TRUE(std::regex_search(r.err, drift, std::regex("win#1 PASS [^\n]*(restore-drift [^\n]*) \\(pass=")))
        << r.err;
    EXPECT_TRUE(std::regex_match(drift[1].str(), std::regex("restore-drift (0/8|[1-8]/8 \\(first idx=[0-7] parts=aux\\))")))
        << drift[1];

    const std::string text = read_file(report);
    EXPECT_EQ(report_field(text, "enabled"), "1") << text;
    EXPECT_GE(std::stoul(report_field(text, "windows")), 1u) << text;
    EXPECT_GE(std::stoul(report_field(text, "passed")), 1u) << text;
    EXPECT_EQ(report_field(text, "failed"), "0") << text;
}

// The parts of a ","-separated list.
std::set<std::string> part_set(const std::string& list) {
    std::set<std::string> parts;
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        if (end > at) parts.insert(list.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Every window of a run, not the first alone: windows open every 120 frames
// wherever the demo stands, and in each one replay #1 runs from the restored
// snapshot as the recording ran from the live machine. With these presses the
// run has snapshots taken while a drive command waits for its second response
// (windows 10 and 40) and while a root counter is about to reach its target
// (window 42), each the moment a device interrupt falls due.
// Two things a reload re-bases by rule are not part of a snapshot: the CPU's
// load and multiply/GTE interlocks and the cooldown after an interrupt
// handler. A window whose snapshot caught one of them running says so in a
// line of its own with the parts that explains; such a window may drift in
// those parts (and the sound chip's), every other window in the sound chip's
// alone, in any of its frames.
// One run of `k_windows` windows, a window every `interval` frames, with the
// self-check's presses from `seed`, within `wait_ms`; every window judged as
// above.
void expect_every_window_replays_as_the_live_machine_ran(unsigned seed, int interval, int k_windows, int wait_ms) {
    VandrelInstall v;
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", DEMO_GAME_TOML, "--headless"},
                                 {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_SPAN=8",
                                  "PSX_RB_SELFCHECK_INTERVAL=" + std::to_string(interval), "PSX_RB_SELFCHECK_MASH=1",
                                  "PSX_RB_SELFCHECK_MASH_SEED=" + std::to_string(seed)});
    const std::string after_last = "vandrel: selfcheck win#" + std::to_string(k_windows + 1) + " ";
    const bool reached = child_wait_for_error_output(&c, after_last, wait_ms);  // within the case's time-out
    if (!c.ended) kill(c.pid, SIGTERM);
    const ChildRun r = child_finish(&c);
    ASSERT_TRUE(reached) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);

    const std::set<std::string> every = {"cpu", "clk",  "tim",  "ram",  "dirty", "av",   "aux",
                                         "cd",  "spad", "dma",  "sioR", "sioP",  "sioM", "sioT"};
    std::map<int, std::set<std::string>> explained;
    const std::regex rebase_line(
        "vandrel: selfcheck win#(\\d+) snap timing the reload re-bases: [^\n]*; explains drift of ([a-zA-Z,]+)\n");
    for (std::sregex_iterator it(r.err.begin(), r.err.end(), rebase_line), end; it != end; ++it)
        explained[std::stoi((*it)[1])] = (*it)[2] == "all" ? every : part_set((*it)[2]);
    std::map<int, std::string> drifted;
    const std::regex all_frames("vandrel: selfcheck win#(\\d+) restore-drift parts of all frames: ([a-zA-Z,]+)\n");
    for (std::sregex_iterator it(r.err.begin(), r.err.end(), all_frames), end; it != end; ++it)
        drifted[std::stoi((*it)[1])] = (*it)[2];
    const std::regex verdict_line("vandrel: selfcheck win#(\\d+) (PASS|FAIL) [^\n]*(restore-drift [^\n]*) \\(pass=");
    int judged = 0;
    for (std::sregex_iterator it(r.err.begin(), r.err.end(), verdict_line), end; it != end; ++it) {
        const int window = std::stoi((*it)[1]);
        if (window > k_windows) continue;
        ++judged;
        EXPECT_EQ((*it)[2], "PASS") << (*it)[0];
        const bool drift = (*it)[3].str().rfind("restore-drift 0/", 0) != 0;
        EXPECT_EQ(drift, drifted.count(window) == 1) << (*it)[0];
        std::set<std::string> allowed = {"aux"};
        if (explained.count(window)) allowed.insert(explained[window].begin(), explained[window].end());
        for (const std::string& part : part_set(drifted[window]))
            EXPECT_TRUE(allowed.count(part)) << "window " << window << " drifts in " << part
                                             << " that nothing explains: " << (*it)[0];
    }
    // A window only gives up when no safe point comes; nearly all are judged.
    EXPECT_GE(judged, k_windows - 5) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    EXPECT_LE(explained.size(), size_t(k_windows / 4)) << "most snapshots catch no interlock or cooldown running";
}


TEST(VandrelSelfCheck, EveryWindowOfARunReplaysAsTheLiveMachineRan) {
    expect_every_window_replays_as_the_live_machine_ran(11, 120, 45, 100000);
}

// The same over four other seeds of presses, 250 windows each, so that
// windows open at other moments of the demo: seed 3 with a window every 240
// frames, the others every 120 (where a window costs less). Each seed is a case
// of its own, its time-out four times its cost (see the test costs), which
// bounds the wait for its last window.
#ifndef VANDREL_TEST_SLOWDOWN
#define VANDREL_TEST_SLOWDOWN 1
#endif
class VandrelSelfCheckSeeds : public ::testing::TestWithParam<unsigned> {};

TEST_P(VandrelSelfCheckSeeds, EveryWindowReplaysAsTheLiveMachineRan) {
    const bool every_240 = GetParam() == 3;
    const int cost_seconds = every_240 ? 200 : 130;
    expect_every_window_replays_as_the_live_machine_ran(GetParam(), every_240 ? 240 : 120, 250,
                                                        (4 * cost_seconds - 30) * 1000 * VANDREL_TEST_SLOWDOWN);
}

INSTANTIATE_TEST_SUITE_P(Seeds, VandrelSelfCheckSeeds, ::testing::Values(3u, 2u, 7u, 5u));

}  // namespace
