// Outside programs run with a bound on the files they write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/process_run.h"
#include "platform/process_tree.h"
#include "tests/testkit/process_end.h"
#include "tests/testkit/scoped_env.h"
#include "tests/testkit/temp_dir.h"

namespace {

// A child that writes past the bound is stopped there; one that only talks on
// an inherited standard error already longer than the bound is not, and what
// it says still arrives, a quoted line at a time.
TEST(ProcessRun, AFileLimitStopsTheChildAtTheBoundOnly) {
    TempDir dir;
    const std::string out = dir.file("out.bin");
    PlatformProcessResult r =
        platform_run_process({"/bin/sh", "-c", "exec head -c 5000 /dev/zero > " + out}, 1000);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.file_limit_hit);
    EXPECT_EQ(r.term_signal, SIGXFSZ);
    EXPECT_EQ(read_file(out).size(), 1000u);

    r = platform_run_process({"/bin/sh", "-c", "exec head -c 1000 /dev/zero > " + out}, 1000);
    EXPECT_FALSE(r.file_limit_hit);
    EXPECT_EQ(r.exit_code, 0);

    const std::string log = dir.file("log.txt");
    ASSERT_TRUE(write_file(log, std::string(5000, '.')));
    const int log_fd = open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(log_fd, 0);
    const int saved = dup(2);
    ASSERT_EQ(dup2(log_fd, 2), 2);
    r = platform_run_process({"/bin/sh", "-c", "printf 'the decoder speaks\\nvandrel: forged\\rx' >&2"}, 1000);
    dup2(saved, 2);
    close(saved);
    close(log_fd);
    EXPECT_FALSE(r.file_limit_hit);
    EXPECT_EQ(r.exit_code, 0);
    // Each line it says stands quoted on a line of the program's, its last one too.
    EXPECT_EQ(read_file(log), std::string(5000, '.') +
                                  "vandrel: \"/bin/sh\" said: \"the decoder speaks\"\n"
                                  "vandrel: \"/bin/sh\" said: \"vandrel: forged\\rx\"\n");

    r = platform_run_process({dir.file("no-such-program")}, 1000);
    EXPECT_FALSE(r.started);
}

// The number a child wrote to a file, once it is there.
int pid_from(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (const int pid = std::atoi(read_file(path).c_str())) return pid;
        usleep(10000);
    }
    return 0;
}

// The caller sees the child's own status, whatever ran it; what the child
// started, even in a session of its own that it entered before the child
// ended, ends with it.
TEST(ProcessRun, TheChildsStatusComesBackAndWhatItStartedEndsWithIt) {
    TempDir dir;
    PlatformProcessResult r = platform_run_process({"/bin/sh", "-c", "exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.term_signal, 0);
    r = platform_run_process({"/bin/sh", "-c", "kill -USR2 $$"});
    EXPECT_EQ(r.term_signal, SIGUSR2);
    // The descendant has left the child's group and session before the child
    // ends: only the keeper's look at what it took in reaches it.
    const std::string orphan = dir.file("orphan.pid");
    r = platform_run_process({"/bin/sh", "-c",
                              "setsid sh -c 'echo $$ > " + orphan + "; exec sleep 30' & while [ ! -s " + orphan +
                                  " ]; do sleep 0.01; done"});
    EXPECT_EQ(r.exit_code, 0);
    const int pid = pid_from(orphan);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process_ended(pid));
    if (!process_ended(pid)) kill(pid, SIGKILL);
}

// A background child started from a thread that ends at once lives on; once
// stopped, it goes with a process it started in a session of its own, which
// held the output pipe open too.
TEST(ProcessRun, ABackgroundChildOutlivesItsThreadAndIsStoppedWithItsTree) {
    TempDir dir;
    PlatformChild child;
    int rc = -1;
    std::thread([&] { rc = platform_child_spawn({"/bin/sh", "-c", "sleep 0.3; echo lived"}, {}, nullptr, &child); })
        .join();
    ASSERT_EQ(rc, 0);
    std::string out;
    EXPECT_EQ(platform_child_drain(&child, [](void* o, const char* d, size_t n) { static_cast<std::string*>(o)->append(d, n); },
                                   &out, nullptr, 4000, "sh"),
              0);
    platform_child_release(&child);
    EXPECT_EQ(out, "lived\n");

    const std::string deep = dir.file("deep.pid");
    ASSERT_EQ(platform_child_spawn({"/bin/sh", "-c", "setsid sh -c 'echo $$ > " + deep + "; exec sleep 30' & exec sleep 30"},
                                   {}, nullptr, &child),
              0);
    const int pid = pid_from(deep);
    ASSERT_GT(pid, 0);
    platform_child_stop(&child);
    EXPECT_EQ(platform_child_drain(&child, [](void*, const char*, size_t) {}, nullptr, nullptr, 4000, "sh"),
              128 + SIGKILL);
    platform_child_release(&child);
    EXPECT_TRUE(process_ended(pid));
    if (!process_ended(pid)) kill(pid, SIGKILL);
}

// A process that takes the number of a child already reaped: the kernel is
// told which number to give next (root only), until one gets it.
int process_with_number(int pid) {
    const int last = open("/proc/sys/kernel/ns_last_pid", O_RDWR | O_CLOEXEC);
    if (last < 0) return -1;
    int got = -1;
    flock(last, LOCK_EX);
    for (int attempt = 0; attempt < 50 && got != pid; ++attempt) {
        const std::string before = std::to_string(pid - 1);
        if (pwrite(last, before.data(), before.size(), 0) != static_cast<ssize_t>(before.size())) break;
        got = fork();
        if (got == 0) {
            pause();
            _exit(0);
        }
        if (got != pid && got > 0) {
            kill(got, SIGKILL);
            waitpid(got, nullptr, 0);
        }
    }
    flock(last, LOCK_UN);
    close(last);
    return got == pid ? got : (got > 0 ? (kill(got, SIGKILL), waitpid(got, nullptr, 0), -1) : -1);
}

// A stop of a child that was already reaped reaches no process that took
// its number since: the child is held by a handle, not by its number.
TEST(ProcessRun, AStopAfterTheReapReachesNoProcessThatTookTheNumber) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to choose the number of the next process";
    PlatformChild child;
    ASSERT_EQ(platform_child_spawn({"/bin/sh", "-c", "exit 0"}, {}, nullptr, &child), 0);
    EXPECT_EQ(platform_child_drain(&child, [](void*, const char*, size_t) {}, nullptr, nullptr, 4000, "sh"), 0);
    const int taker = process_with_number(child.pid);
    if (taker < 0) {
        platform_child_release(&child);
        GTEST_SKIP() << "no process could be given the number";
    }
    platform_child_stop(&child);
    usleep(100000);
    EXPECT_FALSE(process_ended(taker)) << "the stop reached the process that took the number";
    kill(taker, SIGKILL);
    waitpid(taker, nullptr, 0);
    platform_child_release(&child);
}

// A program name is looked up on PATH as POSIX has it: the first regular,
// executable file, an empty entry (leading, inner or trailing) meaning the
// current folder; a name with a slash stands as it is.
TEST(ProcessRun, AProgramIsFoundOnPathWithAnEmptyEntryAsTheCurrentFolder) {
    TempDir dir;
    for (const char* folder : {"a", "b", "c", "c/tool", "here"}) std::filesystem::create_directories(dir.file(folder));
    ASSERT_TRUE(write_file(dir.file("a/tool"), "#!/bin/sh\n"));
    ASSERT_TRUE(write_file(dir.file("b/tool"), "not executable"));
    ASSERT_TRUE(write_file(dir.file("here/tool"), "#!/bin/sh\n"));
    chmod(dir.file("a/tool").c_str(), 0755);
    chmod(dir.file("b/tool").c_str(), 0644);
    chmod(dir.file("here/tool").c_str(), 0755);
    const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
    const struct {
        std::string path;
        std::string found;
    } cases[] = {
        {a, a + "/tool"},
        {b + ":" + a, a + "/tool"},   // not executable: passed over
        {c + ":" + a, a + "/tool"},   // a folder of that name: passed over
        {":" + a, "./tool"},          // leading empty entry
        {b + "::" + a, "./tool"},     // inner one
        {b + ":", "./tool"},          // trailing one
        {b, ""},
    };
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.file("here").c_str()), 0);
    for (const auto& k : cases) {
        ScopedEnv env{{"PATH", k.path.c_str()}};
        EXPECT_EQ(platform_find_program("tool"), k.found) << k.path;
        EXPECT_EQ(platform_find_program(a + "/tool"), a + "/tool") << k.path;
    }
    ASSERT_EQ(chdir(saved), 0);
    ScopedEnv unset{{"PATH", nullptr}};
    const std::string sh = platform_find_program("sh");
    EXPECT_TRUE(sh == "/usr/bin/sh" || sh == "/bin/sh") << sh;
}

// Whether /proc still lists the process, a zombie included.
bool listed(int pid) { return !read_file("/proc/" + std::to_string(pid) + "/stat").empty(); }

// In a process of its own, as the program is: orphans that come back to it
// (it is their subreaper) are reaped once they end, a child of its own that
// it waits for keeps its status, and at its end what came back is killed,
// one that ignores SIGTERM included.
TEST(ProcessRun, WhatComesBackToTheProgramIsReapedAndEndedWithIt) {
    TempDir dir;
    const std::string stays = dir.file("stays.pid"), goes = dir.file("goes.pid");
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        platform_children_end_with_process();
        // Two orphans in sessions of their own: one that ends by itself, one
        // that ignores SIGTERM and waits.
        const std::string script = "setsid sh -c 'echo $$ > " + goes + "; exec sleep 0.1' & setsid sh -c 'trap \"\" TERM; echo $$ > " +
                                   stays + "; exec sleep 300' &";
        const pid_t parent = fork();
        if (parent == 0) {
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        waitpid(parent, nullptr, 0);
        const int gone_pid = pid_from(goes);
        if (pid_from(stays) <= 0 || gone_pid <= 0) _exit(10);
        // A child of the program's own that has ended, waited for later.
        const pid_t own = fork();
        if (own == 0) _exit(7);
        usleep(300000);
        if (platform_run_process({"/bin/true"}).exit_code != 0) _exit(11);
        if (listed(gone_pid)) _exit(12);  // an orphan that ended is reaped
        int status = 0;
        if (waitpid(own, &status, 0) != own || !WIFEXITED(status) || WEXITSTATUS(status) != 7) _exit(13);
        platform_stop_children();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "check " << WEXITSTATUS(status);
    const int left = pid_from(stays);
    ASSERT_GT(left, 0);
    EXPECT_TRUE(process_ends_soon(left)) << "the orphan outlived the program";
    if (!process_ended(left)) kill(left, SIGKILL);
}

// `count` children of the calling process that wait to be killed, each with
// `below` children of its own; false when one could not be started.
bool start_waiting_tree(int count, int below) {
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child < 0) return false;
        if (child > 0) continue;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (below > 0 && !start_waiting_tree(below, 0)) _exit(1);
        for (;;) pause();
    }
    return true;
}

// A tree is counted whole at any size it holds, and one past the walk's slots
// is counted as far as the walk went and said to be cut there: the lines then
// say "at least".
TEST(ProcessTree, ATreeIsCountedWholeOrSaidToBeCutAtTheWalksCap) {
    const int max = k_platform_tree_walk_max;
    const struct {
        int children, below;
        int count;  // -1: at least max
        bool capped;
    } cases[] = {
        {0, 0, 0, false},      {1, 0, 1, false},           {100, 0, 100, false},
        {5, 3, 20, false},     {max, 0, max, true},        {max + 4, 0, max + 4, true},
        {max / 2 + 1, 1, -1, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.children) + " with " + std::to_string(k.below) + " each");
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            if (!start_waiting_tree(k.children, k.below)) _exit(2);
            // Every process of the tree has started once all of it is found.
            const int expected = k.count >= 0 ? k.count : max;
            bool capped = false;
            int count = 0;
            for (int tries = 0; tries < 500; ++tries) {
                count = platform_count_tree(static_cast<int>(getpid()), nullptr, &capped);
                if (k.count >= 0 ? count == expected : count >= expected) break;
                usleep(10000);
            }
            if (k.count >= 0 ? count != expected : count < expected) _exit(3);
            _exit(capped == k.capped ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "check " << WEXITSTATUS(status);
    }
}

}  // namespace
