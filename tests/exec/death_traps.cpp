// Fatal paths of the traps and the run loop through the real fatal halt: each
// leaves its message in psx_crash.txt and ends the process with status 1.
#include <gtest/gtest.h>

#include <functional>

#include "exec/psx_scheduler.h"
#include "exec/traps.h"
#include "tests/exec/sched_fixture.h"

namespace {

// Plays the part of guest code: it fills the shared escape record and then jumps, so the run loop
// receives a fatal escape raised by code it dispatched.
void structured_fatal(CPUState*) {
    g_sched_escape = SchedEscape{SCHED_ESC_FATAL, 0, 0};
    psx_sched_escape_jump();
}

class FatalPaths : public SchedTest {
protected:
    void SetUp() override {
        SchedTest::SetUp();
        // One row at the reset vector, 0x1FC00000, is all the code there is, so a run that starts
        // there goes straight into structured_fatal.
        install({{0x1FC00000, 0, structured_fatal}}, {}, {});
    }
};

// EXPECT_EXIT runs each case in a child process, so the registers, TCBs and escape record a case
// changes are gone before the next; only the crash file outlives it. The structured escape case
// needs this, since the case before it rewrites the kernel tables.
TEST_F(FatalPaths, EachMessageReachesTheCrashFileAndEndsTheProcess) {
    struct Case {
        const char* message;  // the crash file's first line
        std::function<void()> run;
    };
    CPUState* c = &ctx;
    const Case cases[] = {
        {"SYSCALL 9 with no handler @ PC=0x80010010",
         [c] {
             c->gpr[4] = 9;
             c->pc = 0x80010010;
             psx_syscall(c, 0);
         }},
        {"BREAK @ PC=0x80010020, code=0x00007", [c] { psx_break(c, 7, 0x80010020); }},
        {"OVERFLOW @ PC=0x80010030",
         [c] {
             // The overflow trap takes no address, so its message gets the PC from the context;
             // psx_break is handed one.
             c->pc = 0x80010030;
             psx_arith_overflow(c);
         }},
        {"ADEL: addr=0x80100002 PC=0x80010040 ra=0x00000000 v0=0x00000000 a0=0x00000000 t9=0x00000000 (hit #1)",
         [c] { psx_unaligned_access(c, 0x80100002, 0x80010040); }},
        {"DISPATCH FATAL: misaligned target 0x80010002", [c] { psx_unknown_dispatch(c, 0x80010002, 0x10002); }},
        {"FAIL-FAST unknown dispatch: addr=0x80070000 phys=0x00070000 ra=0x00000000 a0=0x00000000 a1=0x00000000 "
         "\xE2\x80\x94 see psx_last_run_report.json",
         [c] { psx_unknown_dispatch(c, 0x80070000, 0x70000); }},
        {"fatal: exception sentinel 0x80000048 persisted in TCB 0x80008100 resume PC (save_context_to_tcb)",
         [c] { psx_save_context_to_tcb(c, k_tcb0, PSX_EXC_SENTINEL); }},
        {"fatal: exception sentinel 0x80000048 persisted in TCB 0x800081C0 resume PC (restore_context_from_tcb)",
         [c] {
             // Restoring reads the PC out of guest memory, so the sentinel is planted in the TCB
             // first.
             psx_write_word(k_tcb1 + PSX_TCB_PC, PSX_EXC_SENTINEL);
             psx_restore_context_from_tcb(c, k_tcb1);
         }},
        {"scheduler: TCB 0x80008100 has non-dispatchable resume PC 0x00000000",
         [c] {
             kernel_tables(k_tcb0, {0});
             psx_scheduler_run(c);
         }},
        {"scheduler: structured FATAL escape", [c] { psx_scheduler_run(c); }},
        {"savestate restore: non-dispatchable resume PC 0x80000048", [] { psx_scheduler_resume_at(PSX_EXC_SENTINEL); }},
        {"scheduler: escape 4 requested outside the run loop",
         [] {
             // No psx_scheduler_run is active here, so the jump has no loop to land in.
             g_sched_escape = SchedEscape{SCHED_ESC_LOBBY, 0, 0};
             psx_sched_escape_jump();
         }},
    };
    for (const Case& k : cases) {
        // A new directory for each case keeps an earlier crash file from satisfying the checks.
        TempDir tmp(true);
        // Only the prefix is matched here, because text such as "(hit #1)" would be read as
        // regular expression syntax; the file gives the exact comparison.
        EXPECT_EXIT(k.run(), ::testing::ExitedWithCode(1), "vandrel: FATAL: ") << k.message;
        std::string text = read_file(tmp.file("psx_crash.txt"));
        EXPECT_EQ(text.substr(0, text.find('\n')), k.message);
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST_F(FatalPaths, FailFastWritesTheRunReportToo) {
    TempDir tmp(true);
    EXPECT_EXIT(psx_unknown_dispatch(&ctx, 0x80070000, 0x70000), ::testing::ExitedWithCode(1), "FAIL-FAST");
    EXPECT_TRUE(file_exists(tmp.file("psx_last_run_report.json")));
    // This hint lies beyond the first line, which is all the table test compares.
    EXPECT_NE(read_file(tmp.file("psx_crash.txt")).find("PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n"),
              std::string::npos);
}

TEST_F(FatalPaths, MisalignedTargetReportGoesToStandardErrorFirst) {
    TempDir tmp(true);
    // The pattern allows any lines in between but fixes the order: the message, then the scan.
    EXPECT_EXIT(psx_unknown_dispatch(&ctx, 0x80010002, 0x10002), ::testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80010002(.|\n)*RAM scan for 0x80010000");
}

}  // namespace
