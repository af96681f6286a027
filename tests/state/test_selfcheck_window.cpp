// The self-check's window on a real machine: when it opens, how it records,
// and how it gives up when no safe snapshot point comes.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "devices/sio.h"

#include "exec/fntrace.h"
#include "exec/psx_scheduler.h"
#include "state/psx_selfcheck.h"
#include "tests/state/machine_fixture.h"
#include "tests/testkit/fakes.h"

namespace {

class SelfCheckWindowTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        setenv("PSX_RB_SELFCHECK", "1", 1);
        setenv("PSX_RB_SELFCHECK_INTERVAL", "200", 1);
        psx_hle_scheduler_set_default(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) psx_selfcheck_finish_frame(0);
    }
};

TEST_F(SelfCheckWindowTest, OpensAtFrame900OnceTheGameStartedThenGivesUpWithoutSafePc) {
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&cpu, k_bios, k_entry);
    EXPECT_EQ(psx_selfcheck_enabled(), 1);
    EXPECT_EQ(psx_selfcheck_defer_present(), 0);

    frames(899);
    fntrace_mark_game_started(&cpu);
    psx_selfcheck_finish_frame(1);  // frame 900, but blocked
    EXPECT_EQ(psx_selfcheck_defer_present(), 0);
    psx_selfcheck_finish_frame(0);  // frame 901 opens the window
    EXPECT_EQ(psx_selfcheck_defer_present(), 1);
    EXPECT_EQ(psx_selfcheck_resim_active(), 0);
    EXPECT_EQ(fake_overlays().load_frozen, 1);

    // No candidate qualifies: pc 0, ra 0, hint 0 and no interrupt check yet.
    cpu.pc = 0;
    cpu.gpr[31] = 0;
    for (int i = 0; i < 10; ++i) {
        psx_selfcheck_poll(&cpu, 0);
        psx_selfcheck_finish_frame(0);
    }
    EXPECT_EQ(psx_selfcheck_defer_present(), 1);
    psx_selfcheck_finish_frame(0);  // the 11th frame passes the deadline
    EXPECT_EQ(psx_selfcheck_defer_present(), 0);
    EXPECT_EQ(fake_overlays().load_frozen, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vandrel: selfcheck enabled interval=200 span=32 fault=0 prime=1 mash=0 rate=75 seed=12648430"),
              std::string::npos);
    EXPECT_NE(err.find("vandrel: selfcheck win#1 aborted (no BB-edge save opportunity)"), std::string::npos);

    // The next window waits a whole interval.
    frames(199);
    EXPECT_EQ(psx_selfcheck_defer_present(), 0);
    frames(1);
    EXPECT_EQ(psx_selfcheck_defer_present(), 1);
}

TEST_F(SelfCheckWindowTest, RecordsPadsAndDigestsAfterTheSnapshot) {
    setenv("PSX_RB_SELFCHECK_SPAN", "4", 1);
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&cpu, k_bios, k_entry);
    fntrace_mark_game_started(&cpu);
    frames(900);
    ASSERT_EQ(psx_selfcheck_defer_present(), 1);

    // The hint is in RAM, where the dispatcher runs code.
    psx_selfcheck_poll(&cpu, 0x80011000u);
    EXPECT_EQ(psx_selfcheck_resim_active(), 1);
    EXPECT_EQ(psx_selfcheck_replay_input(), 0);
    for (int i = 0; i < 4; ++i) {
        psx_selfcheck_note_pad(0, 0xFFF7, 0x80, 0x80, 0x80, 0x80, 0);
        psx_selfcheck_finish_frame(0);
    }
    // After span frames a reload is due at present time.
    EXPECT_EQ(psx_selfcheck_replay_input(), 1);
    frames(11);
    EXPECT_EQ(psx_selfcheck_defer_present(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vandrel: selfcheck win#1 snap boundary=900 pc=0x80011000 bytes="), std::string::npos);
    EXPECT_NE(err.find("win#1 aborted (no BB-edge load opportunity)"), std::string::npos);
}

// The snapshot is taken where the machine stands, the check's resume point:
// a check in kernel code (below 0x1000) takes none, though the pc word, the
// return address and older checks name PCs that could be resumed; the next
// check whose resume point qualifies takes it.
TEST_F(SelfCheckWindowTest, TheSnapshotIsTakenOnlyAtTheChecksOwnResumePoint) {
    setenv("PSX_RB_SELFCHECK_SPAN", "4", 1);
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&cpu, k_bios, k_entry);
    fntrace_mark_game_started(&cpu);
    frames(900);
    cpu.pc = 0x80011100u;
    cpu.gpr[31] = 0x80011200u;
    psx_selfcheck_poll(&cpu, 0x800009ACu);
    EXPECT_EQ(psx_selfcheck_resim_active(), 0);
    psx_selfcheck_poll(&cpu, 0x80011300u);
    EXPECT_EQ(psx_selfcheck_resim_active(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vandrel: selfcheck win#1 snap boundary=900 pc=0x80011300 bytes="), std::string::npos) << err;
    EXPECT_EQ(err.find("(picked)"), std::string::npos) << err;
}

// A reload re-bases the CPU's interlocks and drops the cooldown after a
// handler; a snapshot that catches one of them running names it and the drift
// it explains, so that a window's restore drift can be told from a fault.
TEST_F(SelfCheckWindowTest, ASnapshotNamesTheRunningTimingAReloadReBases) {
    setenv("PSX_RB_SELFCHECK_SPAN", "4", 1);
    struct Case {
        uint8_t timed_reg, shadow, last_reg;
        uint32_t muldiv, gte, cooldown;
        const char* line;  // null: at rest, no line
    } cases[] = {
        {0, 0, PSX_LD_NO_REG, 0, 0, 0, nullptr},
        {4, 3, PSX_LD_NO_REG, 0, 0, 0,
         "load_shadow=3 load_pending=0 muldiv=0 gte=0 irq_cooldown=0; explains drift of cpu,clk,tim,cd"},
        {0, 0, 9, 0, 0, 0,
         "load_shadow=0 load_pending=1 muldiv=0 gte=0 irq_cooldown=0; explains drift of cpu,clk,tim,cd"},
        {0, 0, PSX_LD_NO_REG, 7, 11, 0,
         "load_shadow=0 load_pending=0 muldiv=7 gte=11 irq_cooldown=0; explains drift of cpu,clk,tim,cd"},
        {0, 0, PSX_LD_NO_REG, 0, 0, 57,
         "load_shadow=0 load_pending=0 muldiv=0 gte=0 irq_cooldown=57; explains drift of all"},
        {4, 2, PSX_LD_NO_REG, 0, 0, 57,
         "load_shadow=2 load_pending=0 muldiv=0 gte=0 irq_cooldown=57; explains drift of all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "at rest");
        testing::internal::CaptureStderr();
        psx_selfcheck_init(&cpu, k_bios, k_entry);
        fntrace_mark_game_started(&cpu);
        frames(900);
        const uint64_t now = psx_get_cycle_count();
        std::memset(cpu.ld_stall, 0, sizeof cpu.ld_stall);
        cpu.ld_timed_reg = c.timed_reg;
        cpu.ld_stall[c.timed_reg] = c.shadow;
        cpu.ld_last_reg = c.last_reg;
        cpu.ld_pending_reg = PSX_LD_NO_REG;
        cpu.muldiv_ready_cycle = c.muldiv ? now + c.muldiv : now;
        cpu.gte_ready_cycle = c.gte ? now + c.gte : 0;
        post_exception_cooldown_until = c.cooldown ? now + c.cooldown : 0;
        psx_selfcheck_poll(&cpu, 0x80011000u);
        post_exception_cooldown_until = 0;
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(psx_selfcheck_resim_active(), 1) << err;
        const size_t at = err.find(" snap timing the reload re-bases: ");
        if (c.line) {
            EXPECT_NE(err.find(std::string(" snap timing the reload re-bases: ") + c.line + "\n"), std::string::npos)
                << err;
        } else {
            EXPECT_EQ(at, std::string::npos) << err;
        }
    }
}

// The snapshot does not hold the buttons and sticks the host feeds the port:
// after a reload the port must hold the input of the snapshot's moment, not the
// last recorded frame's, or a game that reads its pad before the first replayed
// frame's input arrives runs differently from the live machine.
TEST_F(SelfCheckWindowTest, ReloadGivesThePortTheInputOfTheSnapshot) {
    setenv("PSX_RB_SELFCHECK_SPAN", "4", 1);
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&cpu, k_bios, k_entry);
    fntrace_mark_game_started(&cpu);
    frames(900);
    sio_set_pad_state_slot(0, 0xFFEF);
    sio_set_pad_sticks(0, 0x10, 0x20, 0x30, 0x40);
    psx_selfcheck_poll(&cpu, 0x80011000u);
    ASSERT_EQ(psx_selfcheck_resim_active(), 1);
    for (int i = 0; i < 4; ++i) {
        sio_set_pad_state_slot(0, 0xBFFF);
        sio_set_pad_sticks(0, 0x80, 0x80, 0x80, 0x80);
        psx_selfcheck_note_pad(0, 0xBFFF, 0x80, 0x80, 0x80, 0x80, 0);
        psx_selfcheck_finish_frame(0);
    }
    ASSERT_EQ(psx_selfcheck_replay_input(), 1);
    g_in_scheduler_run = 1;  // the reload restarts the run loop through this buffer
    int jumped = setjmp(g_scheduler_jmpbuf);
    if (!jumped) psx_selfcheck_flush_load();
    g_in_scheduler_run = 0;
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(jumped, 1) << err;
    EXPECT_EQ(g_sched_escape.resume_pc, 0x80011000u);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFEFu);
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sticks[0], 0x10);
    EXPECT_EQ(sticks[3], 0x40);
    EXPECT_NE(err.find("win#1 ambient-prime begin pc=0x80011000 span=4 via=present"), std::string::npos) << err;
}

}  // namespace
