// The files the real program writes and reads, where they are not plain files
// in a writable folder: a report to a FIFO, a link or a device, temporaries a
// killed writer left, memory cards in a folder the user may not write, a FIFO
// where a card or the settings should be, and a working folder on a full file
// system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "tests/app/debug_line_client.h"
#include "tests/app/demo_debug_run.h"
#include "tests/app/vandrel_install.h"
#include "tests/testkit/small_tmpfs.h"

namespace {

struct stat status_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

void make_old(const std::string& path) {
    const time_t hour_ago = time(nullptr) - 3600;
    const timespec times[2] = {{hour_ago, 0}, {hour_ago, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// PSX_RUN_REPORT naming a FIFO (read as the run goes), a link (to the file
// that gets the report) or /dev/null: each stays what it was.
TEST(VandrelOutputs, TheRunReportIsWrittenThroughFifosLinksAndDevices) {
    VandrelInstall v;
    const std::string fifo = v.logs() + "/report.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ChildRun r = v.run_then_signal({}, SIGTERM, {"PSX_RUN_REPORT=" + fifo});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string piped(1 << 16, '\0');
    const ssize_t n = read(reader, piped.data(), piped.size());
    close(reader);
    ASSERT_GT(n, 0) << r.err;
    piped.resize(static_cast<size_t>(n));
    EXPECT_NE(piped.find("\"end\": {\"frames\": "), std::string::npos) << piped;
    EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));

    // The link's target folder holds a temporary a killed run left: it goes.
    fs::create_directories(v.logs() + "/real");
    const std::string link = v.logs() + "/report.lnk";
    ASSERT_EQ(symlink("real/report.json", link.c_str()), 0);
    const std::string stale = v.logs() + "/real/report.json.tmp0123abcd";
    ASSERT_TRUE(write_file(stale, "partial"));
    make_old(stale);
    r = v.run_then_signal({}, SIGTERM, {"PSX_RUN_REPORT=" + link});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
    EXPECT_NE(read_file(v.logs() + "/real/report.json").find("\"end\": {\"frames\": "), std::string::npos);
    EXPECT_FALSE(file_exists(stale));

    // Were /dev/null replaced, its inode would change (as root) or the run
    // would fail to write (as anyone else): neither may happen.
    const struct stat null_before = status_of("/dev/null");
    r = v.run_then_signal({}, SIGTERM, {"PSX_RUN_REPORT=/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    const struct stat null_after = status_of("/dev/null");
    EXPECT_TRUE(S_ISCHR(null_after.st_mode));
    EXPECT_EQ(null_after.st_ino, null_before.st_ino);
    EXPECT_EQ(null_after.st_rdev, null_before.st_rdev);
}

// Runs until the guest has started, then ends the run in order. A run that
// never gets there (waiting on a FIFO, say) is killed after 30 s; *started
// says which it was.
ChildRun run_to_the_guest(const VandrelInstall& v, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, bool* started) {
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), args, env);
    *started = child_wait_for_output(&c, "vandrel runtime: executing from PC", 30000);
    if (!c.ended) kill(c.pid, *started ? SIGTERM : SIGKILL);
    return child_finish(&c);
}

// A FIFO that nobody reads as PSX_RUN_REPORT: the run does not wait for a
// reader, says at start-up and at its end that the report was not written,
// and ends as it would have; the FIFO stays.
TEST(VandrelOutputs, ARunReportNobodyReadsIsSaidToBeLost) {
    VandrelInstall v;
    const std::string fifo = v.logs() + "/report.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bool started = false;
    const ChildRun r = run_to_the_guest(v, {}, {"PSX_RUN_REPORT=" + fifo}, &started);
    ASSERT_TRUE(started) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* when : {"at start-up", "at the end of the run"})
        EXPECT_TRUE(has_line(r.err, "vandrel: run report not written to " + fifo + " (PSX_RUN_REPORT, " + when +
                                        "): a FIFO that nobody reads"))
            << r.err;
    EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
}

// A FIFO where card 1 or settings.toml should be: read, it would hold the
// start-up until someone wrote to it. Each is named for what it is, left out
// (the card) or not read (the settings, whose defaults apply), and stays a FIFO.
TEST(VandrelOutputs, FifosInPlaceOfACardOrTheSettingsAreNamedAndLeftAlone) {
    VandrelInstall v;
    const std::string card = v.in_inst("card1.mcd"), settings = v.in_inst("settings.toml");
    ASSERT_EQ(mkfifo(card.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
    bool started = false;
    const ChildRun r = run_to_the_guest(v, {"--disc", DEMO_CUE, "--headless"}, {}, &started);
    ASSERT_TRUE(started) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: memory card 1: " + card +
                                    " is a FIFO (named pipe), not a regular file; card left out, file untouched"))
        << r.err;
    EXPECT_TRUE(has_line(r.err, "Settings file ignored: " + settings +
                                    " is a FIFO (named pipe), not a regular file, so no settings were read from it "
                                    "this run (the defaults apply). It was left as it is."))
        << r.err;
    EXPECT_EQ(r.err.find("syntax error"), std::string::npos) << r.err;
    EXPECT_TRUE(S_ISFIFO(status_of(card).st_mode));
    EXPECT_TRUE(S_ISFIFO(status_of(settings).st_mode));
    EXPECT_FALSE(fs::exists(settings + ".bad"));
    EXPECT_EQ(read_file(v.in_inst("card2.mcd")).size(), 131072u) << "the other card is made as usual";
}

// A settings.toml its user may not read is no broken file: it is named with
// the error and left where it is, and the defaults apply. Root reads anything,
// so under root the run is made as nobody, over a tree nobody owns.
TEST(VandrelOutputs, ASettingsFileThatCannotBeReadIsNamedAndLeftInPlace) {
    VandrelInstall v;
    const std::string settings = v.in_inst("settings.toml");
    ASSERT_TRUE(write_file(settings, "[video]\nrenderer = \"software\"\n"));
    ASSERT_EQ(chmod(settings.c_str(), 0), 0);
    std::string program = v.exe();
    std::vector<std::string> args = {"--disc", DEMO_CUE, "--headless"};
    if (geteuid() == 0) {
        constexpr uid_t k_nobody = 65534;
        const fs::path root = fs::path(v.inst()).parent_path();
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        for (const std::string& top : {v.inst(), v.work(), v.logs()}) {
            ASSERT_EQ(lchown(top.c_str(), k_nobody, k_nobody), 0) << top;
            for (const auto& e : fs::recursive_directory_iterator(top))
                ASSERT_EQ(lchown(e.path().c_str(), k_nobody, k_nobody), 0) << e.path();
        }
        ASSERT_TRUE(fs::exists("/usr/bin/setpriv")) << "no way to run as a user other than root";
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", v.exe()});
        program = "/usr/bin/setpriv";
    }
    ChildProcess c = child_start(v.work(), v.logs(), program, args);
    const bool started = child_wait_for_output(&c, "vandrel runtime: executing from PC", 30000);
    if (!c.ended) kill(c.pid, started ? SIGTERM : SIGKILL);
    const ChildRun r = child_finish(&c);
    ASSERT_TRUE(started) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "Settings file ignored: " + settings +
                                    " could not be read (cannot open: Permission denied), so no settings were read "
                                    "from it this run (the defaults apply). It was left as it is."))
        << r.err;
    EXPECT_EQ(r.err.find("syntax error"), std::string::npos) << r.err;
    ASSERT_EQ(chmod(settings.c_str(), 0600), 0);
    EXPECT_EQ(read_file(settings), "[video]\nrenderer = \"software\"\n");
    EXPECT_FALSE(fs::exists(settings + ".bad"));
}

// A new card's folder holding a temporary of a killed save: the card is made
// and the temporary goes; one a writer at work holds (its lock) stays. A card
// that is a link (to a card kept elsewhere) is made where the link leads.
TEST(VandrelOutputs, CardsAreMadeThroughLinksAndStaleTemporariesGo) {
    VandrelInstall v;
    const std::string saves = v.in_work("saves"), kept = v.in_work("kept");
    fs::create_directories(saves);
    fs::create_directories(kept);
    ASSERT_EQ(symlink("../kept/second.mcd", (saves + "/card2.mcd").c_str()), 0);
    const std::string stale = saves + "/card1.mcd.tmp0123abcd", busy = saves + "/card1.mcd.tmp89abcdef";
    for (const std::string& path : {stale, busy}) {
        ASSERT_TRUE(write_file(path, "partial"));
        make_old(path);
    }
    const int lock = open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    ChildRun r = v.run_then_signal({"--memcard-dir", saves}, SIGTERM);
    close(lock);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(saves + "/card1.mcd").size(), 131072u);
    EXPECT_FALSE(file_exists(stale));
    EXPECT_TRUE(file_exists(busy));
    EXPECT_TRUE(S_ISLNK(status_of(saves + "/card2.mcd").st_mode));
    EXPECT_EQ(read_file(kept + "/second.mcd").size(), 131072u);
}

// A new user whose installation folder they may not write: a card that cannot
// be made, and one that is there but cannot be written back, are both named
// with their path before the game runs. Folder modes bind root only through a
// user without its privileges, so the program runs as "nobody" under setpriv
// when the tests run as root.
TEST(VandrelOutputs, CardsInAFolderTheUserMayNotWriteAreReported) {
    struct Case {
        const char* name;
        bool cards_there;
        std::string message;  // after "vandrel: memory card 1: "
    } cases[] = {
        {"no cards yet", false, "cannot create %s: Permission denied; the card is left out (the game sees an empty port)"},
        {"cards there", true,
         "%s cannot be written (Permission denied); the game can load from it, but what it saves there is lost when "
         "the program ends"},
    };
    for (const Case& c : cases) {
        VandrelInstall v;
        const std::string card = v.in_inst("card1.mcd");
        if (c.cards_there) {
            ASSERT_TRUE(write_file(card, std::string(131072, '\0')));
            ASSERT_TRUE(write_file(v.in_inst("card2.mcd"), std::string(131072, '\0')));
        }
        // Readable by everyone, writable by nobody but its owner; the working folder by all.
        ASSERT_EQ(chmod(fs::path(v.inst()).parent_path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(v.inst().c_str(), 0555), 0);
        ASSERT_EQ(chmod(v.work().c_str(), 0777), 0);
        // The disc beside the test, not in the build: nobody may not be able to reach the build's folder.
        const fs::path disc = fs::path(v.inst()).parent_path() / "disc";
        fs::create_directories(disc);
        for (const char* name : {"demo.cue", "demo.bin"})
            fs::copy_file(fs::path(DEMO_CUE).parent_path() / name, disc / name);
        ASSERT_EQ(chmod(disc.c_str(), 0755), 0);
        const std::vector<std::string> args = {"--disc", (disc / "demo.cue").string(), "--headless"};
        std::vector<std::string> all;
        std::string program = v.exe();
        if (geteuid() == 0) {
            program = "/usr/bin/setpriv";
            all = {"--reuid=65534", "--regid=65534", "--clear-groups", v.exe()};
        }
        all.insert(all.end(), args.begin(), args.end());
        ChildProcess child = child_start(v.work(), v.logs(), program, all);
        ChildRun r = child_finish(&child);
        chmod(v.inst().c_str(), 0755);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        char line[512];
        std::snprintf(line, sizeof line, c.message.c_str(), card.c_str());
        EXPECT_TRUE(has_line(r.err, std::string("vandrel: memory card 1: ") + line)) << c.name << "\n" << r.err;
        EXPECT_TRUE(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000")) << c.name << "\n" << r.out;
        if (c.cards_there) {
            EXPECT_EQ(read_file(card), std::string(131072, '\0')) << c.name;
        }
    }
}

// A BIOS path this build does not use is named, whether given as a word, with
// --bios, or as the value of a misspelt option: the shipped BIOS runs.
TEST(VandrelOutputs, BiosPathsThisBuildIgnoresAreNamed) {
    const std::string why = " is ignored: this build runs only the BIOS it ships (VANDRELBIOS)";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"nosuch.bin"}, "vandrel: BIOS path nosuch.bin" + why},
        {{"--bios", "other.rom"}, "vandrel: BIOS path other.rom" + why},
        {{"--rendrer", "software"}, "vandrel: BIOS path software" + why},
    };
    for (const auto& c : cases) {
        VandrelInstall v;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--disc", DEMO_CUE, "--headless"});
        bool started = false;
        const ChildRun r = run_to_the_guest(v, args, {}, &started);
        ASSERT_TRUE(started) << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has_line(r.err, c.line)) << r.err;
    }
}

// The settings notice names what is wrong with the file: the reader stops
// text that is not UTF-8 and nesting past its bound (named with its line and
// the bound) before any TOML syntax is looked at, so those are no syntax
// errors.
TEST(VandrelOutputs, TheSettingsNoticeNamesTheCause) {
    const struct {
        std::string text, what, fix, reason;
    } cases[] = {
        {"[video]\nrenderer = \"\xC3\x28\"\n", "is not valid UTF-8 text", "its encoding (save it as UTF-8)",
         "not valid UTF-8 at byte 20"},
        {"[video]\n\nx = " + std::string(100, '[') + std::string(100, ']') + "\n",
         "is nested deeper than 64 levels at line 3 (arrays, inline tables, table names and dotted keys together)",
         "the nesting", ""},
        {"[video\n", "has a TOML syntax error", "the syntax error", ""},
    };
    for (const auto& c : cases) {
        VandrelInstall v;
        const std::string settings = v.in_inst("settings.toml");
        ASSERT_TRUE(write_file(settings, c.text));
        bool started = false;
        const ChildRun r = run_to_the_guest(v, {"--disc", DEMO_CUE, "--headless"}, {}, &started);
        ASSERT_TRUE(started) << r.err;
        EXPECT_TRUE(has_line(r.err, "Settings file ignored: settings.toml " + c.what +
                                        ", so ALL settings in it were ignored this run (renderer, BIOS/disc paths, "
                                        "everything)."))
            << r.err;
        EXPECT_TRUE(has_line(r.err, "Settings file ignored: Fix " + c.fix +
                                        " and restore the file, or set your options again in a new settings.toml at " +
                                        settings +
                                        " (the program has no options page; settings.example.toml lists them)."))
            << r.err;
        if (!c.reason.empty()) {
            EXPECT_TRUE(has_line(r.err, "Settings file ignored: What was wrong with it: " + c.reason)) << r.err;
        }
        EXPECT_TRUE(fs::exists(settings + ".bad")) << r.err;
    }
}

const char k_disk_full_error[] = ": No space left on device";

// The entries of a folder, by name.
std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool has_line_starting(const std::string& text, const std::string& start, const std::string& end) {
    for (const std::string& l : lines_of(text))
        if (l.rfind(start, 0) == 0 && l.size() >= start.size() + end.size() &&
            l.compare(l.size() - end.size(), end.size(), end) == 0)
            return true;
    return false;
}

// The demo played to its end, and once more to a fatal halt after it
// (PSX_EXIT_HALT), on a 300 KiB tmpfs filled to the last byte: the exit trace,
// the heartbeat, the process report at quit (or the fatal one), the fatal
// freeze dump and the PSX_RUN_REPORT file are each named as lost.
TEST(VandrelOutputs, EveryLostOutputIsNamedAndNoneIsLeftBehind) {
    struct Case {
        const char* exit_halt;
        int status;
        bool dump;
    } cases[] = {{"0", 0, false}, {"1", 1, true}};
    for (const Case& c : cases) {
        VandrelInstall v;
        SmallTmpfs disk(v.work(), "300k");
        SMALL_TMPFS_REQUIRE(disk);
        ASSERT_TRUE(disk.fill("filler"));
        const std::string run_report = v.in_work("run_report.json");
        ChildRun r = v.run({"--disc", DEMO_CUE, "--headless"},
                           {std::string("PSX_EXIT_HALT=") + c.exit_halt, "PSX_RUN_REPORT=" + run_report});
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string& e = r.err;
        EXPECT_TRUE(has_line(e, std::string("vandrel: exit trace not written to psx_cps_exit_trace.json") + k_disk_full_error))
            << e;
        EXPECT_TRUE(has_line(e, std::string("vandrel: freeze heartbeat not written to psx_freeze_heartbeat.json") +
                                    k_disk_full_error))
            << e;
        EXPECT_TRUE(has_line(e, std::string("vandrel: process report not written to psx_last_run_report.json") + k_disk_full_error))
            << e;
        // The held end is the game's own: its dump says no fault.
        EXPECT_EQ(has_line_starting(e, "vandrel: freeze dump (run_end) not written to psx_freeze_dump_psx-runtime_",
                                    std::string(".json") + k_disk_full_error),
                  c.dump)
            << e;
        EXPECT_TRUE(has_line_starting(e, "vandrel: run report not written to " + run_report + " (PSX_RUN_REPORT, ",
                                      k_disk_full_error))
            << e;
        // The heartbeat, ten writes a second, is named once.
        EXPECT_EQ(e.find("freeze heartbeat not written"), e.rfind("freeze heartbeat not written")) << e;
        EXPECT_EQ(folder_entries(v.work()), std::vector<std::string>{"filler"}) << e;
    }
}


// The debug server's captures into a working folder that has filled up while
// the program was halted: each refusal names the file and the error, and no
// temporary of them stays.
TEST(VandrelOutputs, CapturesOnAFullDiskAreNamedAndLeaveNothing) {
    VandrelInstall v;
    SmallTmpfs disk(v.work(), "300k");
    SMALL_TMPFS_REQUIRE(disk);
    DemoDebugRun run(v, {"--disc", DEMO_CUE, "--headless"}, {"PSX_EXIT_HALT=1"});
    ASSERT_NE(run.port(), 0);
    EXPECT_TRUE(run.wait_for_error_output("PSX_EXIT_HALT holds the machine: the debug server stays live on port", 60000));
    EXPECT_TRUE(disk.fill("filler"));
    struct Capture {
        const char* cmd;
        const char* file;
    } captures[] = {{"screenshot_file", "shot.png"}, {"dump_buffer", "vram.png"}, {"event_ring_dump", "ring.json"}};
    std::vector<std::string> replies;
    for (const Capture& k : captures)
        replies.push_back(run.ask(k.cmd, std::string("\"path\":\"") + k.file + "\""));
    const ChildRun r = run.finish();
    for (size_t i = 0; i < replies.size(); ++i) {
        EXPECT_NE(replies[i].find("\"ok\":false"), std::string::npos) << replies[i];
        EXPECT_TRUE(has_line(r.err, std::string(i == 2 ? "vandrel: event ring" : "vandrel: debug command output") +
                                        " not written to " + captures[i].file + k_disk_full_error))
            << r.err;
    }
    for (const std::string& name : folder_entries(v.work())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

bool status_has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A save state asked for through the debug server while the folder of the
// states is full: the request is queued, and the status its reply points to
// tells that it failed, with the file and the error.
TEST(VandrelOutputs, ASaveStateOnAFullDiskIsNamedInTheStatus) {
    VandrelInstall v;
    const std::string saves = v.in_work("saves");
    fs::create_directories(saves);
    SmallTmpfs disk(saves, "600k");
    SMALL_TMPFS_REQUIRE(disk);
    DemoDebugRun run(v, {"--game", DEMO_GAME_TOML, "--headless", "--memcard-dir", saves}, {});
    ASSERT_NE(run.port(), 0);
    ASSERT_TRUE(run.wait_for_output("vandrel runtime: executing from PC", 30000));
    ASSERT_TRUE(disk.fill("filler"));
    const std::string queued = run.ask("savestate", "\"op\":\"save\",\"slot\":3");
    EXPECT_NE(queued.find("\"ok\":true"), std::string::npos) << queued;
    EXPECT_NE(queued.find("\"outcome\":\"savestate_status\""), std::string::npos) << queued;
    const size_t at = queued.find("\"request\":");
    ASSERT_NE(at, std::string::npos) << queued;
    const std::string done = "\"last_request\":" + std::to_string(std::strtoul(queued.c_str() + at + 10, nullptr, 10));
    std::string status;
    auto over = [&] { return status_has(status, done) && status_has(status, "\"pending\":0"); };
    for (int i = 0; i < 200 && !over(); ++i) {
        usleep(50000);
        status = run.ask("savestate_status");
    }
    EXPECT_TRUE(status_has(status, "\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":3," + done + ",\"last_error\":\"" +
                                saves + "/"))
        << status;
    EXPECT_TRUE(status_has(status, "_slot03.pst: No space left on device\"}")) << status;
    run.finish();
    for (const std::string& name : folder_entries(saves)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

}  // namespace
