// Fast-forward, load acceleration and the diagnostics switches of the host frame.
#include <gtest/gtest.h>

#include "video/host_turbo.h"
#include "video/presenter_settings.h"
#include "video/runtime_perf.h"

namespace {

TEST(HostTurbo, FastForwardSpeedFromTheEnvironmentValue) {
    struct Case {
        const char* value;
        int multiplier, divisor;
    } cases[] = {{nullptr, 4, 2}, {"", 4, 2},  {"max", -1, 4}, {"MAX", -1, 4}, {"0", -1, 4}, {"2", 2, 2},
                 {"12", 12, 4},   {"16", 16, 4}, {"1", 4, 2},   {"17", 4, 2},  {"fast", 4, 2}};
    for (const Case& c : cases) {
        const int m = fast_forward_multiplier_parse(c.value);
        EXPECT_EQ(m, c.multiplier) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(fast_forward_present_divisor(m), c.divisor) << (c.value ? c.value : "(unset)");
    }
}

TEST(HostTurbo, LoadsAccelerateFromTheFourthLoadingFrameAndForTheReleaseAfter) {
    g_turbo_loads_enabled = 1;
    g_turbo_load_release_frames = 6;
    // Three loading frames do not accelerate, the fourth does.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(host_turbo_load_step(1, 0), 0) << i;
    EXPECT_EQ(host_turbo_load_step(1, 0), 1);
    // Six more frames after the load ends, then none.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(host_turbo_load_step(0, 0), 1) << i;
    EXPECT_EQ(host_turbo_load_step(0, 0), 0);
    // A loading frame within the release re-arms the whole release.
    for (int i = 0; i < 4; ++i) host_turbo_load_step(1, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(host_turbo_load_step(0, 0), 1);
    EXPECT_EQ(host_turbo_load_step(1, 0), 1) << "a short load inside the release accelerates";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(host_turbo_load_step(0, 0), 1) << i;
    EXPECT_EQ(host_turbo_load_step(0, 0), 0);
    // Switched off, or re-simulating: never.
    EXPECT_EQ(host_turbo_load_step(1, 1), 0);
    g_turbo_loads_enabled = 0;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(host_turbo_load_step(1, 0), 0);
}

TEST(HostTurbo, UncappedLoadAccelerationPresentsOneFrameInThirty) {
    g_turbo_load_wall_multiplier = 0;
    int presented = 0;
    for (int i = 0; i < 90; ++i) {
        HostTurboFrame f{1, 0, 0, 0, 0.0};
        host_turbo_load_pacing(&f);
        EXPECT_EQ(f.paced, 0) << "uncapped loads never wait";
        presented += f.ended_early ? 0 : 1;
    }
    EXPECT_EQ(presented, 3);
    HostTurboFrame normal{0, 0, 0, 0, 0.0};
    host_turbo_load_pacing(&normal);
    EXPECT_EQ(normal.ended_early, 0);
}

TEST(RuntimePerf, IntervalAndBenchWindowValues) {
    EXPECT_EQ(runtime_perf_parse_interval("100"), 250u);
    EXPECT_EQ(runtime_perf_parse_interval("5000"), 5000u);
    EXPECT_EQ(runtime_perf_parse_interval("700000"), 600000u);
    EXPECT_EQ(runtime_perf_parse_interval("5000ms"), 0u);
    EXPECT_EQ(runtime_perf_parse_interval("-5"), 0u);
    EXPECT_EQ(runtime_perf_parse_interval(""), 0u);
    uint64_t a = 0, b = 0;
    EXPECT_EQ(runtime_perf_parse_window("10:20", &a, &b), 1);
    EXPECT_EQ(a, 10u);
    EXPECT_EQ(b, 20u);
    // The one list grammar: "5,9" and " 5 : 9" are windows too.
    EXPECT_EQ(runtime_perf_parse_window(" 5 : 9", &a, &b), 1);
    EXPECT_EQ(runtime_perf_parse_window("10,20", &a, &b), 1);
    for (const char* bad : {"0:5", "5:5", "6:5", "5", "a:b", "5:9x", "1:-1", "+1:5", "1:2:3", "5:"})
        EXPECT_EQ(runtime_perf_parse_window(bad, &a, &b), 0) << bad;
    EXPECT_EQ(a, 10u);  // a refused window leaves the values as they were
    EXPECT_EQ(runtime_perf_parse_interval("0x3e8"), 1000u);  // a count as every count is read
}

}  // namespace
