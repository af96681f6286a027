// The programs the program starts and the program's stops: a stop ends
// within its deadline even when a process of a child's tree cannot be ended
// and holds the command's output open, names every process such a tree
// leaves (at the start-up's deadline too), and writes no freeze dump; a keeper
// killed on its own lets nothing of the tree outlive the program; what the
// window library's message box leaves is ended, or counted and named, too.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/app/demo_game_folder.h"
#include "tests/app/demo_overlay_cache.h"
#include "tests/app/process_marks.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"
#include "tests/testkit/process_end.h"

namespace {

namespace fs = std::filesystem;

// Waits up to timeout_ms for the child to end; whether it did.
bool ends_within(const ChildProcess& c, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms && !process_ended(c.pid); waited += 20) usleep(20000);
    return process_ended(c.pid);
}

// The parent named in /proc/PID/stat, -1 when it cannot be read.
int parent_of(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos ? -1 : std::atoi(stat.c_str() + paren + 4);
}

// The program run as an unprivileged user (uid 65534), with a set-user-ID
// helper that runs its arguments as root: a process the program cannot end.
// Empty, with the reason in `why`, where that cannot be had here.
struct AnotherUser {
    TempDir tools;
    std::string helper;  // "" when it cannot be had
    std::string why;
    // A command whose tree leaves two of another user's processes: a shell and its sleep.
    std::string two_left() const { return helper + " /bin/sh -c 'sleep 300; exit 0'"; }
    std::vector<std::string> as_user() const { return {"--reuid=65534", "--regid=65534", "--clear-groups"}; }
};

void another_user(AnotherUser* u) {
    if (geteuid() != 0) {
        u->why = "needs root, to make a set-user-ID helper";
        return;
    }
    if (access("/usr/bin/setpriv", X_OK) != 0) {
        u->why = "no setpriv to run the program as another user";
        return;
    }
    const std::string helper = u->tools.file("asroot");
    write_file(helper + ".c",
               "#include <unistd.h>\n"
               "int main(int argc, char** argv) { (void)argc; if (setuid(0) != 0) return 126; "
               "execv(argv[1], argv + 1); return 127; }\n");
    if (std::system(("cc -o " + helper + " " + helper + ".c 2>/dev/null").c_str()) != 0) {
        u->why = "no C compiler for the helper";
        return;
    }
    chmod(helper.c_str(), 04755);
    chmod(u->tools.file("").c_str(), 0755);
    if (std::system(("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " + helper +
                     " /bin/sh -c 'test $(id -u) = 0'")
                        .c_str()) != 0) {
        u->why = "a set-user-ID helper does not take effect here (a nosuid file system)";
        return;
    }
    u->helper = helper;
}

// The install, open to the unprivileged user.
void open_to_all(const VandrelInstall& v) {
    const fs::path root = fs::path(v.inst()).parent_path();
    for (const fs::path& p : {root, fs::path(v.inst()), fs::path(v.work()), fs::path(v.logs())})
        fs::permissions(p, fs::perms::all);
    for (const auto& e : fs::recursive_directory_iterator(root)) fs::permissions(e.path(), fs::perms::all);
}

// The program started as the unprivileged user, its overlay compiler command
// being `u.two_left()`, its script pressing a key at frame 60 (which asks for
// the compile) and quitting much later; `mark` tags the processes of its tree.
ChildProcess start_compiler_of_another_user(const VandrelInstall& v, const AnotherUser& u,
                                            const std::string& display, const std::string& mark) {
    const std::string toml =
        write_game_toml(v, "overlay_cache = true\noverlay_autocompile_cmd = \"" + u.two_left() + "\"\n");
    write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"software\"\n");
    write_file(v.logs() + "/script.txt", "60 key down X\n70 key up X\n7200 quit\n");
    open_to_all(v);
    std::vector<std::string> args = u.as_user();
    args.insert(args.end(), {v.exe(), "--game", toml});
    return child_start(v.work(), v.logs(), "/usr/bin/setpriv", args,
                       {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "HOME=" + v.work(),
                        "VANDREL_TEST_SCRIPT=" + v.logs() + "/script.txt", mark});
}

std::vector<std::string> freeze_dumps(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) found.push_back(e.path().filename());
    return found;
}

// The end's lines name each process left, by number, command name and user
// (root, which the program cannot end), and only those: how many, then one
// line each.
void expect_each_named(const std::string& err, const std::vector<MarkedProcess>& left) {
    EXPECT_NE(err.find("vandrel: " + std::to_string(left.size()) + (left.size() == 1 ? " process" : " processes") +
                       " of the program's tree could not be ended and "),
              std::string::npos)
        << err;
    std::vector<int> named, pids;
    for (size_t at = 0; (at = err.find("vandrel: left: process ", at)) != std::string::npos; ++at)
        named.push_back(std::atoi(err.c_str() + at + 23));
    for (const MarkedProcess& p : left) {
        pids.push_back(p.pid);
        EXPECT_TRUE(has_line(err, "vandrel: left: process " + std::to_string(p.pid) + " \"" + p.name + "\" (user 0)"))
            << err;
    }
    std::sort(named.begin(), named.end());
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(named, pids) << err;
}

// Run as an unprivileged user, the program starts a compiler command whose
// descendants become root through a set-user-ID helper (a shell and its
// sleep): the program cannot kill them, and they keep the command's output
// pipe open. A stop still ends the program within its deadline, names both
// processes left, and, while it waits for the output, writes no freeze dump.
TEST(VandrelCompilerStops, AStopEndsWhenADescendantThatCannotBeKilledHoldsTheOutput) {
    REQUIRE_XVFB_DISPLAY(display);
    AnotherUser u;
    another_user(&u);
    if (u.helper.empty()) GTEST_SKIP() << u.why;
    VandrelInstall v;
    const std::string mark = "VANDREL_TEST_TREE=" + v.logs() + "/uid";
    ChildProcess c = start_compiler_of_another_user(v, u, display, mark);
    const int sleeper = wait_for_marked(mark, "sleep", 30000);
    EXPECT_GT(sleeper, 0) << "the command never ran";
    // A machine loaded far past the demo's pace may see slow frames before
    // the stop: those are not the stop's.
    const std::vector<std::string> before_stop = freeze_dumps(v.work());
    EXPECT_EQ(kill(c.pid, SIGTERM), 0);
    const bool ended = ends_within(c, 20000);
    EXPECT_TRUE(ended) << "the stop waits on the held pipe";
    if (!ended) kill(c.pid, SIGKILL);
    const ChildRun r = child_finish(&c);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vandrel: 2 of the processes started by child "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" could not be ended (another user's) and are left\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vandrel: the output of the overlay compiler command is still open 4000 ms after it ended"),
              std::string::npos)
        << r.err;
    // The frames stood still for the stop's 4 seconds: no freeze.
    for (const std::string& dump : freeze_dumps(v.work()))
        if (std::find(before_stop.begin(), before_stop.end(), dump) == before_stop.end())
            ADD_FAILURE() << "a freeze dump: " << dump << "\n" << read_file(v.in_work(dump)) << "\n" << r.err;
    // The helper's processes outlive the program, each named: ended here.
    expect_each_named(r.err, marked_left_after(mark, 0));
}

// The keeper of that command killed on its own: what came back to the
// program, the other user's shell and its sleep, is named whole.
TEST(VandrelCompilerStops, AKeeperKilledAloneNamesAllOfAnotherUsersTreeLeft) {
    REQUIRE_XVFB_DISPLAY(display);
    AnotherUser u;
    another_user(&u);
    if (u.helper.empty()) GTEST_SKIP() << u.why;
    VandrelInstall v;
    const std::string mark = "VANDREL_TEST_TREE=" + v.logs() + "/kept";
    ChildProcess c = start_compiler_of_another_user(v, u, display, mark);
    int keeper = 0;
    if (wait_for_marked(mark, "sleep", 30000) > 0) {
        for (const MarkedProcess& p : marked_processes(mark))
            if (p.name == "vandrel" && parent_of(p.pid) == c.pid) keeper = p.pid;
    }
    EXPECT_GT(keeper, 0) << "the command never ran";
    if (keeper > 0) {
        EXPECT_EQ(kill(keeper, SIGKILL), 0);
    }
    EXPECT_TRUE(child_wait_for_error_output(&c, " was ended from outside; of what it kept, ", 10000));
    kill(c.pid, SIGTERM);
    if (!ends_within(c, 20000)) kill(c.pid, SIGKILL);
    const ChildRun r = child_finish(&c);
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t lost = r.err.find(" was ended from outside; of what it kept, ");
    ASSERT_NE(lost, std::string::npos) << r.err;
    const std::string line = r.err.substr(lost, r.err.find('\n', lost) - lost);
    EXPECT_TRUE(line.ends_with(" came back and were ended and 2 are left")) << line;
    expect_each_named(r.err, marked_left_after(mark, 0));
}

// The start-up waits in the first-run disc dialog, whose program (a stand-in
// zenity) leaves another user's shell and its sleep: a termination ends the
// program half a second later, from its deadline, and names both.
TEST(VandrelCompilerStops, AStopAtTheStartUpsDeadlineNamesWhatTheFilePickerLeaves) {
    AnotherUser u;
    another_user(&u);
    if (u.helper.empty()) GTEST_SKIP() << u.why;
    VandrelInstall v;
    const std::string bin = v.logs() + "/bin";
    fs::create_directories(bin);
    write_file(bin + "/zenity", "#!/bin/sh\ncase \"$*\" in *--file-selection*) exec " + u.two_left() +
                                    ";; esac\nexit 0\n");
    const std::string path = game_without_its_disc(v);
    ASSERT_FALSE(path.empty());
    open_to_all(v);
    const std::string mark = "VANDREL_TEST_TREE=" + v.logs() + "/picker";
    std::vector<std::string> args = u.as_user();
    args.insert(args.end(), {v.exe(), "--game", path});
    ChildProcess c = child_start(v.work(), v.logs(), "/usr/bin/setpriv", args,
                                 {"PATH=" + bin + ":/usr/bin:/bin", "DISPLAY=:99", "WAYLAND_DISPLAY=", mark});
    EXPECT_GT(wait_for_marked(mark, "sleep", 20000), 0) << "the dialog never opened";
    EXPECT_EQ(kill(c.pid, SIGTERM), 0);
    if (!ends_within(c, 20000)) kill(c.pid, SIGKILL);
    const ChildRun r = child_finish(&c);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: start-up did not reach a stop within 500 ms of signal 15; ending now"))
        << r.err;
    const size_t left = r.err.find("vandrel: 2 of the processes started by child ");
    ASSERT_NE(left, std::string::npos) << r.err;
    const std::string line = r.err.substr(left, r.err.find('\n', left) - left);
    EXPECT_NE(line.find("/zenity\") could not be ended (another user's) and are left"), std::string::npos) << line;
    // Then each of the two on a line of its own.
    expect_each_named(r.err, marked_left_after(mark, 0));
}

// The keeper of the compiler command killed on its own: the command's tree,
// a process in a session of its own included, comes back to the program,
// which says so and ends it; once the program has ended, nothing is left.
TEST(VandrelCompilerStops, AKeeperKilledAloneLeavesNothingOnceTheProgramEnds) {
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall v;
    const std::string toml = write_game_toml(
        v, "overlay_cache = true\noverlay_autocompile_cmd = \"setsid sleep 300 & exec sleep 301\"\n");
    write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"software\"\n");
    write_file(v.logs() + "/script.txt", "60 key down X\n70 key up X\n7200 quit\n");
    const std::string mark = "VANDREL_TEST_TREE=" + v.logs() + "/keeper";
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", toml},
                                 {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
                                  "VANDREL_TEST_SCRIPT=" + v.logs() + "/script.txt", mark});
    int keeper = 0;
    for (int waited = 0; !keeper && waited < 30000; waited += 20) {
        int sleeps = 0, found = 0;
        for (const MarkedProcess& p : marked_processes(mark)) {
            sleeps += p.name == "sleep";
            if (p.name == "vandrel" && parent_of(p.pid) == c.pid) found = p.pid;
        }
        if (sleeps == 2) keeper = found;
        if (!keeper) usleep(20000);
    }
    ASSERT_GT(keeper, 0) << "the command never ran";
    EXPECT_EQ(kill(keeper, SIGKILL), 0);
    EXPECT_TRUE(child_wait_for_error_output(&c, "vandrel: the keeper of child " + std::to_string(keeper), 10000));
    kill(c.pid, SIGTERM);
    const bool ended = ends_within(c, 20000);
    if (!ended) kill(c.pid, SIGKILL);
    const ChildRun r = child_finish(&c);
    EXPECT_EQ(r.status, 0) << r.err;
    // The command's shell, killed with its keeper, and the sleep in a session of its own.
    const size_t lost = r.err.find(" was ended from outside; of what it kept, ");
    ASSERT_NE(lost, std::string::npos) << r.err;
    const std::string rest = r.err.substr(lost, r.err.find('\n', lost) - lost);
    EXPECT_TRUE(rest.ends_with(" came back and were ended and 0 are left")) << rest;
    EXPECT_EQ(rest.find("kept, 0 came back"), std::string::npos) << rest;
    const std::vector<MarkedProcess> left = marked_left_after(mark, 1000);
    EXPECT_TRUE(left.empty()) << marked_names(left);
}

// A display number with no server: the window library then shows its message
// through the desktop's dialog program (zenity) in a child of its own.
std::string display_without_server() {
    for (int n = 9000; n < 9100; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
    return ":9100";
}

// The first-run disc message is shown by the window library through a
// stand-in zenity that ignores termination and starts two sleeps, which
// ignore it too: either the box waits for them (the start-up stands in it) or
// it goes at once and the start-up goes on to the file picker. A termination
// ends the program at the start-up's deadline, and every process of that tree
// ends with it; where they run as another user, each one left is counted and
// named, as /proc shows them.
TEST(VandrelCompilerStops, WhatTheMessageBoxStartsIsEndedOrNamedAtTheStartUpsDeadline) {
    AnotherUser u;
    another_user(&u);
    const struct {
        const char* name;
        const char* box;  // what the stand-in runs for the message, as `sh -c` text (the library reads its output to its end)
        int sleeps;       // sleeps standing once the start-up waits (the picker's own included)
        int left;         // processes left when they run as another user
    } cases[] = {
        {"the box waits", "trap \"\" TERM; sleep 300 & sleep 300 & wait", 2, 3},
        {"the picker follows", "trap \"\" TERM; exec >/dev/null 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; sleep 300 & sleep 300 & exit 0", 3, 2},
    };
    for (const bool other : {false, true}) {
        if (other && u.helper.empty()) {
            std::printf("another user's processes not tried: %s\n", u.why.c_str());
            continue;
        }
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (other ? ", another user's" : ""));
            VandrelInstall v;
            const std::string bin = v.logs() + "/bin";
            fs::create_directories(bin);
            const std::string box = other ? "exec " + u.helper + " /bin/sh -c '" + k.box + "'" : k.box;
            write_file(bin + "/zenity", "#!/bin/sh\ncase \"$*\" in *--file-selection*) exec sleep 300;; esac\n" + box +
                                            "\n");
            fs::permissions(bin + "/zenity", fs::perms::owner_all);
            const std::string path = game_without_its_disc(v);
            ASSERT_FALSE(path.empty());
            const std::string mark = "VANDREL_TEST_TREE=" + v.logs() + "/box";
            const std::vector<std::string> env{"PATH=" + bin + ":/usr/bin:/bin", "DISPLAY=" + display_without_server(),
                                               "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy", mark};
            ChildProcess c;
            if (other) {
                open_to_all(v);
                std::vector<std::string> args = u.as_user();
                args.insert(args.end(), {v.exe(), "--game", path});
                c = child_start(v.work(), v.logs(), "/usr/bin/setpriv", args, env);
            } else {
                c = child_start(v.work(), v.logs(), v.exe(), {"--game", path}, env);
            }
            int sleeps = 0;
            for (int waited = 0; sleeps < k.sleeps && waited < 20000; waited += 20) {
                sleeps = 0;
                for (const MarkedProcess& p : marked_processes(mark)) sleeps += p.name == "sleep";
                if (sleeps < k.sleeps) usleep(20000);
            }
            EXPECT_EQ(sleeps, k.sleeps) << "the start-up never reached its wait";
            EXPECT_EQ(kill(c.pid, SIGTERM), 0);
            const bool ended = ends_within(c, 5000);
            EXPECT_TRUE(ended);
            if (!ended) kill(c.pid, SIGKILL);
            const ChildRun r = child_finish(&c);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(has_line(r.err, "vandrel: start-up did not reach a stop within 500 ms of signal 15; ending now"))
                << r.err;
            std::vector<MarkedProcess> left = marked_left_after(mark, other ? 0 : 1000);
            if (!other) {
                EXPECT_TRUE(left.empty()) << marked_names(left) << r.err;
                EXPECT_EQ(r.err.find("could not be ended"), std::string::npos) << r.err;
                continue;
            }
            EXPECT_EQ(static_cast<int>(left.size()), k.left) << marked_names(left);
            expect_each_named(r.err, left);
        }
    }
}

}  // namespace
