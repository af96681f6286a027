// Frame pacer on a simulated counter, the vsync rule, and the display probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/testkit/fakes.h"
#include "video/display_cadence.h"
#include "video/frame_pacer.h"
#include "video/host_clock.h"
#include "video/latency_ring.h"
#include "video/video_state.h"

namespace {

// 10 MHz counter; a sleep moves it on by the slept time plus 0.3 ms of oversleep.
uint64_t s_now = 0;
uint64_t s_sleeps = 0;
void sim_sleep(uint32_t ms) {
    ++s_sleeps;
    s_now += uint64_t(ms) * 10000 + 3000;
}
const FramePacerClock k_sim{[] {
                                const uint64_t t = s_now;
                                s_now += 100;  // a spin iteration costs 10 us
                                return t;
                            },
                            10000000, sim_sleep};
constexpr double k_period = 16.683;
constexpr uint64_t k_p = 166830;

}  // namespace

TEST(FramePacer, WaitsOnAFixedGridAndNeverOvershootsByTheSleepGranularity) {
    s_now = 1000000;
    uint64_t pacer = 0;
    frame_pacer_wait_on(pacer, k_period, k_sim);  // anchors without waiting
    EXPECT_EQ(pacer, 1000000 + k_p);
    for (int i = 1; i <= 5; ++i) {
        s_now += 20000;  // 2 ms of work
        const uint64_t deadline = pacer;
        frame_pacer_wait_on(pacer, k_period, k_sim);
        EXPECT_GE(s_now, deadline);
        EXPECT_LT(s_now, deadline + 1000);  // within the spin's resolution
        EXPECT_EQ(pacer, deadline + k_p);
    }
    EXPECT_GT(s_sleeps, 0u);
}

TEST(FramePacer, CatchesUpShortStallsAndReanchorsAfterLongOnes) {
    s_now = 5000000;
    uint64_t pacer = 0;
    frame_pacer_wait_on(pacer, k_period, k_sim);
    const uint64_t grid = pacer;
    s_now = pacer + 5 * k_p + 100;  // a 100 ms stall: six deadlines passed
    int immediate = 0;
    for (int i = 0; i < 8; ++i) {
        const uint64_t before = s_now;
        frame_pacer_wait_on(pacer, k_period, k_sim);
        if (s_now - before <= 100) ++immediate;
    }
    EXPECT_EQ(immediate, 6);
    EXPECT_EQ(pacer, grid + 8 * k_p);  // still on the original grid

    s_now = pacer + 3000000;  // 300 ms, about 18 periods
    const uint64_t at = s_now;
    frame_pacer_wait_on(pacer, k_period, k_sim);
    EXPECT_EQ(pacer, at + k_p);
}

TEST(FramePacer, SleepRule) {
    struct Case { uint64_t now, deadline, freq, cap; uint32_t ms; };
    const Case cases[] = {
        {100, 100, 1000, 1000, 0},          // at the deadline
        {200, 100, 1000, 1000, 0},          // past it
        {0, 100000, 0, 100000, 0},          // no counter
        {0, 15000, 1000000, 100000, 14},    // 15 ms leaves 1 ms to spin
        {0, 1999, 1000000, 100000, 0},      // under 2 ms: spin only
        {0, 50000, 1000000, 16000, 15},     // capped at one period
    };
    for (const Case& c : cases) EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.freq, c.cap), c.ms);
}

TEST(HostClock, SleepsAndClock) {
    const uint64_t t0 = psx_host_mono_ms();
    // Zero sleeps return at once: the quickest of a few tries, so that a busy
    // machine taking the processor away between the clock reads does not count.
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
        const auto w0 = std::chrono::steady_clock::now();
        psx_host_sleep_ms(0);
        psx_host_sleep_micros(0);
        quickest = std::min(quickest, std::chrono::steady_clock::now() - w0);
    }
    EXPECT_LT(quickest, std::chrono::milliseconds(5));
    psx_host_sleep_ms(20);
    EXPECT_GE(psx_host_mono_ms() - t0, 20u);
    EXPECT_GT(psx_host_counter_freq(), 0u);
}

namespace {

double s_rate = 0;
int s_probes = 0;
double probe_rate(int) {
    ++s_probes;
    return s_rate;
}

struct CadenceTest : ::testing::Test {
    void SetUp() override {
        g_guest_frame_period_ms = k_ntsc_frame_period_ms;
        g_frame_period_ms = k_ntsc_frame_period_ms;
        g_host_refresh_hz = 0;
        g_host_refresh_display_idx = -2;
        g_host_refresh_last_probe_ms = 0;
        g_video_vsync = 1;
        s_probes = 0;
    }
};

}  // namespace

TEST_F(CadenceTest, PanelWithinTwoPercentOfTheGuestTakesTheCadence) {
    struct Case { double guest_ms, panel_hz; bool matches; };
    const Case cases[] = {
        {k_ntsc_frame_period_ms, 60.0, true},
        {k_ntsc_frame_period_ms, 59.0, true},   // 0.94 Hz off, limit 1.1988
        {k_ntsc_frame_period_ms, 58.5, false},  // 1.44 Hz off
        {k_ntsc_frame_period_ms, 144.0, false},
        {20.0, 60.0, false},                    // PAL on a 60 Hz panel
        {20.0, 50.0, true},
    };
    uint64_t now = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel_hz);
        g_guest_frame_period_ms = c.guest_ms;
        s_rate = c.panel_hz;
        host_display_cadence_update(now += 5000, 0, probe_rate, 1, 0);
        EXPECT_EQ(g_host_refresh_hz, c.panel_hz);
        EXPECT_DOUBLE_EQ(g_frame_period_ms, c.matches ? 1000.0 / c.panel_hz : c.guest_ms);
        EXPECT_EQ(present_vsync_owns_cadence(), c.matches ? 1 : 0);
        EXPECT_EQ(present_effective_swap_interval(), c.matches ? 1 : 0);
        EXPECT_EQ(latency_ring_present_mode(), c.matches ? 1 : 0);
    }
}

TEST_F(CadenceTest, VsyncRuleGivesWayToEveryOverride) {
    s_rate = 60.0;
    host_display_cadence_update(1000, 0, probe_rate, 1, 0);
    ASSERT_EQ(present_vsync_owns_cadence(), 1);
    g_video_vsync = -1;
    EXPECT_EQ(present_effective_swap_interval(), -1);  // adaptive sync passes through
    int* const switches[] = {&g_present_vsync_disabled, &g_frame_interpolation, &g_netplay_vsync_forced_off};
    for (int* sw : switches) {
        *sw = 1;
        EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
        *sw = 0;
    }
    fake_state().netplay_active = 1;
    EXPECT_EQ(present_vsync_owns_cadence(), 0);
    fake_state().netplay_active = 0;
    g_video_vsync = 0;
    EXPECT_EQ(present_vsync_owns_cadence(), 0);
    g_video_vsync = 1;
    g_frame_period_ms = 0;  // uncapped
    EXPECT_EQ(present_vsync_owns_cadence(), 0);
}

TEST_F(CadenceTest, ProbeRunsAtMostOncePerSecondUnlessTheDisplayChanges) {
    s_rate = 60.0;
    host_display_cadence_update(5000, 0, probe_rate, 1, 1);
    ASSERT_EQ(s_probes, 1);
    host_display_cadence_update(5500, 0, probe_rate, 0, 0);
    EXPECT_EQ(s_probes, 1);
    s_rate = 144.0;  // the window moved to a faster display
    host_display_cadence_update(5600, 1, probe_rate, 0, 0);
    EXPECT_EQ(s_probes, 2);
    EXPECT_EQ(g_host_refresh_hz, 144.0);
    EXPECT_DOUBLE_EQ(g_frame_period_ms, k_ntsc_frame_period_ms);
    EXPECT_EQ(present_effective_swap_interval(), 0);
    host_display_cadence_update(6700, 1, probe_rate, 0, 0);
    EXPECT_EQ(s_probes, 3);

    s_rate = 0;  // the rate became unknown: guest period, vsync off
    host_display_cadence_update(8000, 1, probe_rate, 0, 0);
    EXPECT_EQ(g_host_refresh_hz, 0.0);
    EXPECT_DOUBLE_EQ(g_frame_period_ms, k_ntsc_frame_period_ms);
    EXPECT_EQ(present_vsync_owns_cadence(), 0);
    host_display_cadence_update(9100, -1, probe_rate, 0, 0);  // SDL cannot tell: no query
    EXPECT_EQ(s_probes, 4);
    EXPECT_EQ(g_host_refresh_display_idx, -1);
}
