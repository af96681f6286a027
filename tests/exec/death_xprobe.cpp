// The probe's trip through the real fatal halt.
#include <gtest/gtest.h>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "exec/xprobe.h"
#include "tests/testkit/temp_dir.h"

namespace {

void cross(int times) {
    CPUState ctx{};
    s_frame_count = 7;
    for (int i = 0; i < times; ++i) dirty_ram_xprobe_call_note(&ctx, 0x8001A954, 0x80010000, i & 1);
}

TEST(XprobeDeathTest, TheHundredAndFirstCrossingInAFrameHalts) {
    TempDir tmp(true);
    dirty_ram_xprobe_watch_set("0x8001A954", PSX_NUMBER_WHOLE);
    dirty_ram_xprobe_arm(100, 0, 0);
    cross(100);
    EXPECT_EXIT(cross(1), ::testing::ExitedWithCode(1), "xprobe: interp<->compiled boundary onset trip");
}

// PSX_XPROBE_FRAME_TRIP=100: the threshold comes from the environment at the first note.
TEST(XprobeTripEnv, TheThresholdIsReadFromTheEnvironment) {
    TempDir tmp(true);
    dirty_ram_xprobe_watch_set("0x8001A954", PSX_NUMBER_WHOLE);
    EXPECT_EXIT(cross(101), ::testing::ExitedWithCode(1), "boundary onset trip");
    cross(100);
    EXPECT_EQ(g_xprobe_frame_trip, 100);
}

}  // namespace
