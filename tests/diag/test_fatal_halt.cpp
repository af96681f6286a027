#include <gtest/gtest.h>

#include "diag/crash_trace.h"
#include "tests/testkit/temp_dir.h"

namespace {

TEST(FatalHaltDeathTest, ExitsWithStatusOneAndWritesTheReport) {
    TempDir tmp(true);
    EXPECT_EXIT(psx_fatal_halt("GPU GP0 unknown command 0x0A (word \"0x0A000000\")"), ::testing::ExitedWithCode(1),
                "GP0 unknown command");
    std::string report = read_file("psx_last_run_report.json");
    EXPECT_NE(report.find("\"reason\": \"GPU GP0 unknown command 0x0A (word \\\"0x0A000000\\\")\""), std::string::npos)
        << report;
}

TEST(FatalHaltDeathTest, NullMessageBecomesFatal) {
    TempDir tmp(true);
    EXPECT_EXIT(psx_fatal_halt(nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(read_file("psx_last_run_report.json").find("\"(fatal)\""), std::string::npos);
}

}  // namespace
