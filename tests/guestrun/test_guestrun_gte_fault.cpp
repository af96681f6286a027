// A GTE command number that does not exist stops the run, and the line names
// the address of the instruction, from generated and from interpreted code,
// also when its word stands twice in the function (a branch skips the first).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"

namespace {

struct FaultRun {
    const char* name;
    const char* runner;
    std::vector<std::string> env;
    bool interpreted;
};

TEST(GuestrunGteFault, TheFatalLineNamesTheInstructionsAddress) {
    const FaultRun runs[] = {{"generated", GUESTRUN_GTE_FAULT, {}, false},
                             {"interpreted", GUESTRUN_NOGAME, {"PSX_FORCE_INTERP=1"}, true}};
    for (const FaultRun& run : runs) {
        TempDir dir;
        const ChildRun r = child_run(dir.path(), run.runner,
                                     {"--bios", VANDREL_BIOS_ROM, "--exe", GTE_FAULT_EXE, "--frames", "600",
                                      "--summary", dir.file("summary.json")},
                                     run.env);
        EXPECT_EQ(r.status, 1) << run.name << ": " << r.err;
        EXPECT_NE(r.err.find("GTE unassigned command 0x00 (command word 0x0000000) at guest pc 0x80010024"),
                  std::string::npos)
            << run.name << ": " << r.err;
        const RunSummary summary = summary_read(dir.file("summary.json"));
        EXPECT_EQ(summary.number("dispatch", "game_compiled") > 0, !run.interpreted) << run.name;
    }
}

}  // namespace
