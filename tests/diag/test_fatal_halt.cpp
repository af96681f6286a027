#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <sys/mman.h>

#include "diag/crash_trace.h"
#include "tests/diag/json_check.h"
#include "tests/testkit/temp_dir.h"

namespace {

std::string report() { return read_file("psx_last_run_report.json"); }
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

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
    EXPECT_EXIT(psx_fatal_halt("GPU GP0 unknown command 0x0A (word \"0x0A000000\")"), ::testing::ExitedWithCode(1),
                "GP0 unknown command");
    std::string r = report();
    EXPECT_NE(r.find("\"reason\": \"GPU GP0 unknown command 0x0A (word \\\"0x0A000000\\\")\""), std::string::npos) << r;
    EXPECT_TRUE(json_valid(r));
    std::string dump = freeze_dump();
    EXPECT_TRUE(has(dump, "\"wedge_kind_name\":\"fatal\"")) << dump.substr(0, 400);
    EXPECT_TRUE(has(dump, "\"main_stack\":[],\n  \"main_stack_samples\":[]"));
    EXPECT_TRUE(json_valid(dump));
}

TEST(FatalHaltDeathTest, NullMessageBecomesFatal) {
    TempDir tmp(true);
    EXPECT_EXIT(psx_fatal_halt(nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(report().find("\"(fatal)\""), std::string::npos);
}

TEST(FatalHaltDeathTest, ExitHandlerLeavesTheFatalReportAndASecondHaltWritesNothing) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            // A second fatal halt from the exit path of the first.
            std::atexit([] { psx_fatal_halt("second"); });
            psx_fatal_halt("first");
        },
        ::testing::ExitedWithCode(1), "FATAL: first");
    std::string r = report();
    EXPECT_TRUE(has(r, "\"reason\": \"first\"")) << r.substr(0, 200);
}

TEST(FatalHaltDeathTest, NormalExitAndSoftSignalsReportAtexit) {
    TempDir tmp(true);
    struct Case {
        int how;  // 0 exit, else a signal
    } cases[] = {{0}, {SIGTERM}, {SIGINT}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                psx_crash_trace_set_exit_origin("sdl_window_close");
                if (c.how) std::raise(c.how);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        std::string r = report();
        EXPECT_TRUE(has(r, "\"reason\": \"atexit\",\n  \"exit_origin\": \"sdl_window_close\"")) << c.how;
        EXPECT_TRUE(json_valid(r));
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
            psx_fatal_halt("first");
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(has(report(), "\"reason\": \"seh\""));
}

}  // namespace
