#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "platform/file_atomic.h"
#include "platform/process_run.h"
#include "tests/diag/json_check.h"
#include "tests/diag/reply_text.h"
#include "tests/testkit/process_end.h"
#include "tests/testkit/temp_dir.h"

extern char** environ;

namespace {

std::string report() { return read_file("psx_last_run_report.json"); }

// The freeze dump a fatal path left in the working directory.
std::string freeze_dump() {
    std::string found;
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("psx_freeze_dump_psx-runtime_", 0) == 0) found = e->d_name;
        closedir(d);
    }
    return found.empty() ? std::string() : read_file(found);
}

TEST(FatalHaltDeathTest, ExitsWithStatusOneAndWritesTheReport) {
    TempDir tmp(true);
    EXPECT_EXIT(crash_trace_fatal_halt("GPU GP0 unknown command 0x0A (word \"0x0A000000\")"), ::testing::ExitedWithCode(1),
                "GP0 unknown command");
    std::string r = report();
    EXPECT_NE(r.find("\"reason\": \"GPU GP0 unknown command 0x0A (word \\\"0x0A000000\\\")\""), std::string::npos) << r;
    EXPECT_TRUE(json_valid(r));
    std::string dump = freeze_dump();
    EXPECT_TRUE(has(dump, "\"wedge_kind_name\":\"fatal\"")) << dump.substr(0, 400);
    EXPECT_TRUE(has(dump, "\"main_stack\":[],\n  \"main_stack_samples\":[]"));
    EXPECT_TRUE(json_valid(dump));
}

// The held end of the game's own run is no fault: its dump and its line say
// "run_end", and nothing of fatal.
TEST(FatalHaltDeathTest, TheGamesOwnEndWritesADumpOfItsOwnClass) {
    TempDir tmp(true);
    EXPECT_EXIT(crash_trace_run_end_halt("top-level dispatch returned PC=0", 0), ::testing::ExitedWithCode(1),
                "freeze dump \\(run_end\\) written to psx_freeze_dump_psx-runtime_");
    const std::string dump = freeze_dump();
    EXPECT_TRUE(has(dump, "\"wedge_kind\":6,\n  \"wedge_kind_name\":\"run_end\",")) << dump.substr(0, 400);
    EXPECT_TRUE(json_valid(dump));
}

TEST(FatalHaltDeathTest, NullMessageBecomesFatal) {
    TempDir tmp(true);
    EXPECT_EXIT(crash_trace_fatal_halt(nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(report().find("\"(fatal)\""), std::string::npos);
}

TEST(FatalHaltDeathTest, ExitHandlerLeavesTheFatalReportAndASecondHaltWritesNothing) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            // A second fatal halt from the exit path of the first.
            std::atexit([] { crash_trace_fatal_halt("second"); });
            crash_trace_fatal_halt("first");
        },
        ::testing::ExitedWithCode(1), "FATAL: first");
    std::string r = report();
    EXPECT_TRUE(has(r, "\"reason\": \"first\"")) << r.substr(0, 200);
}

TEST(FatalHaltDeathTest, NormalExitReportsAtexit) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_crash_trace_set_exit_origin("sdl_window_close");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::string r = report();
    EXPECT_TRUE(has(r, "\"reason\": \"atexit\",\n  \"exit_origin\": \"sdl_window_close\""));
    EXPECT_TRUE(json_valid(r));
}

// A soft-exit signal only leaves word: the interrupted code runs on, and the
// main thread ends the process at its next poll, after the ordered shut-down.
TEST(FatalHaltDeathTest, SoftSignalsEndTheProcessAtTheNextPoll) {
    TempDir tmp(true);
    struct Case {
        int signo;
        const char* origin;
    } cases[] = {{SIGTERM, "sigterm"}, {SIGINT, "sigint"}, {SIGHUP, "sighup"}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                psx_soft_exit_set_shutdown([] { write_file("shutdown", "ran"); });
                std::raise(c.signo);
                write_file("after_signal", std::to_string(psx_soft_exit_pending()));
                for (;;) debug_server_poll();
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(read_file("after_signal"), std::to_string(c.signo));
        EXPECT_EQ(read_file("shutdown"), "ran");
        std::string r = report();
        EXPECT_TRUE(has(r, std::string("\"reason\": \"atexit\",\n  \"exit_origin\": \"") + c.origin + "\""))
            << r.substr(0, 200);
        EXPECT_TRUE(json_valid(r));
    }
}

// What a CI time-out does: SIGTERM from outside to a process busy running.
TEST(FatalHaltDeathTest, TerminatedChildEndsCleanly) {
    TempDir tmp(true);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        psx_crash_trace_install_handlers();
        (void)!write(ready[1], "r", 1);
        volatile uint64_t work = 0;
        for (;;) {
            for (int i = 0; i < 1000; ++i) work = work + 1;
            debug_server_poll();
        }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(has(report(), "\"reason\": \"atexit\",\n  \"exit_origin\": \"sigterm\""));
}

// A stop asked for during the start-up, whose main thread is busy in one long
// step and never comes round to a poll: the deadline ends the process half a
// second later, with the report of an ordered end and a line that says so.
// The shut-down hook is not run from the signal handler, and a file being
// rewritten meanwhile keeps its old content, with no temporary beside it.
TEST(FatalHaltDeathTest, AStopTheStartUpDoesNotReachEndsAtTheDeadline) {
    TempDir tmp(true);
    ASSERT_TRUE(write_file("options.toml", "old"));
    struct Case {
        int signo;
        const char* origin;
    } cases[] = {{SIGTERM, "sigterm"}, {SIGINT, "sigint"}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                psx_soft_exit_set_shutdown([] { write_file("shutdown", "ran"); });
                PlatformFileOut out;
                if (!platform_file_out_open(&out, "options.toml") || !platform_file_out_write(&out, "half", 4))
                    std::exit(3);
                std::raise(c.signo);
                // Busy, with a short sleep now and then: a thread sanitizer
                // delivers signals only when the thread enters its runtime.
                volatile uint64_t work = 0;
                for (;;) {
                    work = work + 1;
                    if (work % 65536 == 0) usleep(100);
                }
            },
            ::testing::ExitedWithCode(0),
            "start-up did not reach a stop within 500 ms of signal " + std::to_string(c.signo) + "; ending now");
        EXPECT_FALSE(file_exists("shutdown"));
        EXPECT_EQ(read_file("options.toml"), "old");
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(".")) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"options.toml", "psx_last_run_report.json"}));
        std::string r = report();
        EXPECT_TRUE(has(r, std::string("\"reason\": \"atexit\",\n  \"exit_origin\": \"") + c.origin + "\""))
            << r.substr(0, 200);
        EXPECT_TRUE(json_valid(r));
    }
}

// A stop while the start-up waits for a child (a file picker the user has
// not answered): the deadline ends the child too, instead of leaving it open.
TEST(FatalHaltDeathTest, TheDeadlineEndsTheChildTheStartUpWaitsFor) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            // The child must not keep this test's pipes open after the process ends.
            for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
            std::raise(SIGTERM);
            platform_run_process({"/bin/sh", "-c", "echo $$ > child.pid; exec sleep 30"});
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "ending now");
    const int pid = std::atoi(read_file("child.pid").c_str());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process_ends_soon(pid));
}

// Once the guest runs, its frames take the stop: no deadline ends the process
// meanwhile, and the poll runs the ordered shut-down.
TEST(FatalHaltDeathTest, AfterTheGuestStartedTheStopWaitsForThePoll) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_soft_exit_set_shutdown([] { write_file("shutdown", "ran"); });
            psx_soft_exit_guest_started();
            std::raise(SIGTERM);
            usleep(900000);
            write_file("waited", "yes");
            for (;;) debug_server_poll();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("waited"), "yes");
    EXPECT_EQ(read_file("shutdown"), "ran");
}

// A second request is the same stop: during the start-up it is carried out
// as the first would be, at the poll or at the deadline; once the guest runs,
// a main thread that never comes round ends half a second after the second,
// with the signal's report, and one that does runs the ordered shut-down.
TEST(FatalHaltDeathTest, ASecondRequestIsTheSameStop) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_soft_exit_set_shutdown([] { write_file("shutdown", "ran"); });
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            for (;;) debug_server_poll();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("shutdown"), "ran");
    EXPECT_TRUE(has(report(), "\"reason\": \"atexit\",\n  \"exit_origin\": \"sigterm\"")) << report().substr(0, 200);
    std::remove("shutdown");
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::raise(SIGTERM);
            usleep(200000);
            std::raise(SIGTERM);
            for (;;) usleep(100);  // busy, never at a poll
        },
        ::testing::ExitedWithCode(0), "within 500 ms of signal 15; ending now");
    EXPECT_TRUE(has(report(), "\"reason\": \"atexit\",\n  \"exit_origin\": \"sigterm\"")) << report().substr(0, 200);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_soft_exit_guest_started();
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            for (;;) usleep(100);  // busy, never at a poll
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(has(report(), "\"reason\": \"signal_15\""));
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_soft_exit_set_shutdown([] { write_file("shutdown", "ran"); });
            psx_soft_exit_guest_started();
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            for (;;) debug_server_poll();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("shutdown"), "ran");
}

// The main thread took the stop and hangs in its ordered end (a card flush
// that never returns): a further request ends the process half a second
// later, with the signal's report and its default action. A request that
// comes while a fatal halt's exit handlers hang is the first, and no poll is
// left to take it: it ends the process the same way.
TEST(FatalHaltDeathTest, AStopThatHangsInItsEndEndsAtAFurtherRequest) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_soft_exit_set_shutdown([] {
                std::raise(SIGTERM);
                for (;;) usleep(100);
            });
            psx_soft_exit_guest_started();
            std::raise(SIGTERM);
            for (;;) debug_server_poll();
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(has(report(), "\"reason\": \"signal_15\"")) << report().substr(0, 200);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::atexit([] {
                std::raise(SIGTERM);
                for (;;) usleep(100);
            });
            crash_trace_fatal_halt("stuck on the way out");
        },
        ::testing::KilledBySignal(SIGTERM), "FATAL: stuck on the way out");
}

// What a library started with posix_spawn (no fork handler runs for it) ends
// with the process: at a normal exit, an abort, and a stop the start-up never
// came round to.
TEST(FatalHaltDeathTest, WhatALibrarySpawnedEndsWithTheProcess) {
    TempDir tmp(true);
    auto spawn = [] {
        // The child must not keep this test's pipes open after the process ends.
        for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
        pid_t pid = 0;
        const char* argv[] = {"/bin/sh", "-c", "echo $$ > spawned.pid; exec sleep 30", nullptr};
        posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
        for (int i = 0; i < 500 && read_file("spawned.pid").empty(); ++i) usleep(10000);
    };
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        std::remove("spawned.pid");
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                spawn();
                if (way == 0) std::exit(0);
                if (way == 1) std::abort();
                std::raise(SIGTERM);
                for (;;) usleep(100);  // busy, never at a poll
            },
            [](int) { return true; }, "");
        const int pid = std::atoi(read_file("spawned.pid").c_str());
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(process_ends_soon(pid));
        if (!process_ended(pid)) kill(pid, SIGKILL);
    }
}

TEST(FatalHaltDeathTest, AbortLeavesASignalReportAndAFreezeDump) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(has(report(), "\"reason\": \"signal_6\""));
    EXPECT_TRUE(has(freeze_dump(), "\"wedge_kind\":4,"));
}

// The fatal path runs in a signal handler and may have interrupted anything,
// the C library's own locks held: it must still end the process. Here another
// thread holds the lock of stdio's list of open files (a flush of every stream
// blocked on a full pipe), which opening a file takes.
TEST(FatalHaltDeathTest, AbortEndsWhileAnotherThreadHoldsStdioLocks) {
    TempDir tmp(true);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        psx_crash_trace_install_handlers();
        int full[2];
        if (pipe(full) != 0) _exit(2);
        fcntl(full[1], F_SETFL, O_NONBLOCK);
        char fill[4096] = {};
        while (write(full[1], fill, sizeof fill) > 0) {
        }
        fcntl(full[1], F_SETFL, 0);
        FILE* stream = fdopen(full[1], "w");
        if (!stream) _exit(2);
        std::fputs("pending", stream);
        std::thread([] { std::fflush(nullptr); }).detach();  // blocks in write, the list lock held
        usleep(200000);
        (void)!write(ready[1], "r", 1);
        std::abort();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 400 && ended == 0; ++i) {  // 20 s: far beyond what writing the reports takes
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) usleep(50000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the fatal path hung";
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_TRUE(has(report(), "\"reason\": \"signal_6\""));
    const std::string dump = freeze_dump();
    EXPECT_TRUE(has(dump, "\"wedge_kind\":4,")) << dump.substr(0, 400);
    EXPECT_TRUE(json_valid(dump));
}

// A page that faults on any access (a plain null store would be caught as
// undefined behaviour before it faults in sanitizer builds).
volatile int* wild_pointer() {
    static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<volatile int*>(page);
}

TEST(FatalHaltDeathTest, HostFaultReportsTheFaultAndKeepsAnEarlierReason) {
    TempDir tmp(true);
    ASSERT_NE(wild_pointer(), MAP_FAILED);  // mapped here, so the child faults at the same address
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            *wild_pointer() = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string r = report();
    EXPECT_TRUE(json_valid(r)) << r.substr(0, 3000);
    EXPECT_TRUE(has(r, "\"reason\": \"seh\""));
    EXPECT_TRUE(has(r, "\"seh\": {\n    \"code\": \"0x0000000B\","));
    char fault[64];
    std::snprintf(fault, sizeof fault, "\"access\": \"write\",\n    \"fault_addr\": \"0x%016llX\",",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(wild_pointer())));
    EXPECT_TRUE(has(r, fault)) << r.substr(0, 600);
    EXPECT_TRUE(has(r, "\"stack_scan\": [\n      {\"module\": \""));

    // A fault after a fatal reason exists still reports "seh"; the fatal reason stays the first.
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::atexit([] {
                if (psx_fatal_reason() && std::string(psx_fatal_reason()) == "first") *wild_pointer() = 1;
            });
            crash_trace_fatal_halt("first");
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(has(report(), "\"reason\": \"seh\""));
}

}  // namespace
