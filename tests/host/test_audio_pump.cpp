// The audio pump: guest cycles to frames with the carried remainder, the long
// pause cut, sink mode and resync, the fade-in and volume, and the device
// paths (SDL's dummy driver, a driver that cannot open, legacy queueing).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/psx_cycles.h"
#include "devices/spu.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "tests/testkit/fakes.h"

namespace {

std::vector<AudioTraceEvent> events_of(uint32_t kind) {
    std::vector<AudioTraceEvent> all(4096), out;
    all.resize(audio_trace_events_get(all.data(), 4096));
    for (const AudioTraceEvent& e : all)
        if (e.kind == kind) out.push_back(e);
    return out;
}

constexpr uint64_t k_start = 768u * 1302u;

class AudioPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        spu_init();
        audio_trace_init();
        // The pump keeps its baseline and carried cycles from the last test: a
        // state load that restores a clock on the sample grid starts it afresh.
        psx_cycle_count = k_start;
        psx_cycles_resync_after_restore(nullptr);
        g_audio_cycle_resync = 1;
        sdl_audio_pump(true);
        g_audio_unmute_resync = 0;
        g_turbo_audio_sink_frames = 0;
        s_audio_gate = 0;
    }
    // Advances the clock and pumps; returns the frames of the RENDER event, or 0.
    static uint32_t pump_after(uint64_t cycles, bool sink = false) {
        const size_t before = events_of(AUDIO_EV_RENDER).size();
        psx_cycle_count += cycles;
        sdl_audio_pump(sink);
        const auto ev = events_of(AUDIO_EV_RENDER);
        return ev.size() > before ? ev.back().a : 0;
    }
};

TEST_F(AudioPumpTest, CyclesBecomeFramesWithTheRemainderCarried) {
    EXPECT_EQ(pump_after(0), 0u) << "the first call takes its baseline";
    struct Step {
        uint64_t cycles;
        uint32_t frames;
    } steps[] = {{1000, 1}, {536, 1}, {767, 0}, {1, 1}, {768 * 735, 735}, {768 * 2048 + 767, 2048}, {1, 1}};
    for (const Step& s : steps) EXPECT_EQ(pump_after(s.cycles), s.frames) << s.cycles;
    EXPECT_EQ(spu_debug_info().render_frames, 1u + 1 + 1 + 735 + 2048 + 1) << "the SPU advanced without a device";
}

TEST_F(AudioPumpTest, LongPauseRendersOneBufferAndDropsTheRest) {
    pump_after(0);
    EXPECT_EQ(pump_after(768 * 3000 + 700), 2048u);
    EXPECT_EQ(pump_after(100), 0u) << "the carry went with the dropped time";
    EXPECT_EQ(spu_debug_info().render_frames, 2048u);
}

TEST_F(AudioPumpTest, NetplayRendersEveryFrameInPieces) {
    fake_state().netplay_active = 1;
    pump_after(0);
    EXPECT_EQ(pump_after(768 * 5000 + 700), 5000u);
    EXPECT_EQ(spu_debug_info().render_frames, 5000u);
    EXPECT_EQ(pump_after(100), 1u) << "the carry is kept";
}

TEST_F(AudioPumpTest, SinkModeCountsDiscardedFrames) {
    pump_after(0);
    pump_after(768 * 735, true);
    pump_after(768 * 100, true);
    EXPECT_EQ(g_turbo_audio_sink_frames, 835u);
    const auto drops = events_of(AUDIO_EV_SINK_DROP);
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0].a, 735u);
    EXPECT_EQ(drops[1].a, 100u);
}

// After a load the pump goes on from the restored clock, on the grid of
// samples every 768 cycles from cycle 0, as the machine the state was saved
// from would have: the time before the load is not rendered, the time since is.
TEST_F(AudioPumpTest, ResyncGoesOnFromTheRestoredClockOnTheSampleGrid) {
    pump_after(0);
    pump_after(500);  // 500 cycles carried
    psx_cycle_count = k_start + 768 * 10 + 100;  // the load's clock: 100 cycles into a sample
    psx_cycles_resync_after_restore(nullptr);
    g_audio_cycle_resync = 1;
    EXPECT_EQ(pump_after(768 * 2 + 200), 2u) << "the time since the load, with the restored clock's 100 cycles";
    EXPECT_EQ(g_audio_cycle_resync, 0);
    EXPECT_EQ(g_audio_unmute_resync, 1);
    EXPECT_EQ(pump_after(467), 0u);
    EXPECT_EQ(pump_after(1), 1u);
}

TEST_F(AudioPumpTest, MidframePumpFollowsTheGate) {
    pump_after(0);
    psx_cycle_count += 768 * 10;
    s_audio_gate = 1;
    sdl_audio_pump_midframe();
    EXPECT_TRUE(events_of(AUDIO_EV_RENDER).empty());
    s_audio_gate = 2;
    sdl_audio_pump_midframe();
    ASSERT_EQ(events_of(AUDIO_EV_SINK_DROP).size(), 1u);
    s_audio_gate = 0;
    psx_cycle_count += 768;
    sdl_audio_pump_midframe();
    EXPECT_EQ(events_of(AUDIO_EV_RENDER).size(), 2u);
    EXPECT_EQ(events_of(AUDIO_EV_SINK_DROP).size(), 1u);
}

// A fade-in of 1,764 frames over pumps of 735 ends in the third pump with a
// straight ramp across the seams.
TEST(AudioFade, FadeInSpansPumpsWithoutAJump) {
    int left = k_audio_fade_frames;
    std::vector<int16_t> all;
    for (int pump = 0; pump < 3; ++pump) {
        std::vector<int16_t> buf(2 * 735, 10000);
        sdl_audio_apply_fadein(buf.data(), 735, &left);
        all.insert(all.end(), buf.begin(), buf.end());
        EXPECT_EQ(left, pump < 2 ? k_audio_fade_frames - 735 * (pump + 1) : 0);
    }
    for (int j = 0; j < 3 * 735; ++j) {
        const int want = j < k_audio_fade_frames ? 10000 * j / k_audio_fade_frames : 10000;
        ASSERT_NEAR(all[2 * j], want, 1) << j;
        ASSERT_EQ(all[2 * j], all[2 * j + 1]);
    }
    std::vector<int16_t> neg(2, -10000);
    left = 882;
    sdl_audio_apply_fadein(neg.data(), 1, &left);
    EXPECT_EQ(neg[0], -5000) << "scaled and truncated toward zero";
    EXPECT_EQ(left, 881);
}

TEST(AudioFade, VolumeScalesTowardZero) {
    struct Case {
        int volume;
        int16_t in, out;
    } cases[] = {{100, -3, -3}, {100, 32767, 32767}, {0, 12345, 0}, {50, -3, -1}, {50, 3, 1},
                 {50, -32768, -16384}, {75, 1001, 750}, {-5, 500, 0}};
    for (const Case& c : cases) {
        int16_t f[2] = {c.in, c.in};
        sdl_audio_apply_volume(f, 1, c.volume);
        EXPECT_EQ(f[0], c.out) << c.volume << " " << c.in;
        EXPECT_EQ(f[1], c.out);
    }
}

TEST_F(AudioPumpTest, DeviceThatCannotOpenLeavesTheProgramSilentAndRunning) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    sdl_audio_startup(44100);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("running without sound"), std::string::npos) << err;
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_EQ(s_drc_ready.load(), 0);
    EXPECT_EQ(psx_midframe_audio_pump(), &sdl_audio_pump_midframe);
    EXPECT_EQ(pump_after(768 * 10), 10u);
    double fill = -1;
    int legacy = -1, rate = 0;
    EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, &legacy, &rate), 0);
    EXPECT_EQ(fill, 0.0);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 44100);
    sdl_audio_shutdown();
}

TEST_F(AudioPumpTest, RingModeFeedsTheDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdl_audio_startup(44100);
    ASSERT_NE(sdl_audio_device, 0u) << "SDL's dummy audio driver";
    ASSERT_EQ(s_drc_ready.load(), 1);
    EXPECT_EQ(g_audio_host_rate, s_drc.cfg.out_rate);
    EXPECT_EQ(audio_trace_tap_rate(AUDIO_TAP_HOST), static_cast<uint32_t>(g_audio_host_rate));
    EXPECT_EQ(s_drc.cfg.in_rate, 44100.0);

    pump_after(768 * 735);
    pump_after(768 * 735);
    RabStats st{};
    rab_get_stats(&s_drc, &st);
    EXPECT_EQ(st.frames_pushed, 1470u);
    double target = 0;
    int legacy = -1;
    EXPECT_EQ(psx_audio_out_stats(nullptr, &target, nullptr, nullptr, nullptr, &legacy, nullptr), 1);
    EXPECT_EQ(target, 180.0);
    EXPECT_EQ(legacy, 0);

    sdl_audio_shutdown();
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_EQ(s_drc_ready.load(), 0);
    EXPECT_EQ(s_drc.ring, nullptr);
}

TEST_F(AudioPumpTest, RingUnderrunsAreReportedOnceEach) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdl_audio_startup(44100);
    ASSERT_EQ(s_drc_ready.load(), 1);
    psx_sdl_audio_lock(sdl_audio_device);
    s_drc.underrun_frames.store(50);
    psx_sdl_audio_unlock(sdl_audio_device);
    pump_after(768);
    ASSERT_EQ(events_of(AUDIO_EV_UNDERRUN).size(), 1u);
    EXPECT_EQ(events_of(AUDIO_EV_UNDERRUN)[0].a, 50u);
    EXPECT_EQ(events_of(AUDIO_EV_UNDERRUN)[0].b, 1u);
    s_drc.underrun_frames.store(80);
    g_audio_unmute_resync = 1;
    pump_after(768);
    EXPECT_EQ(events_of(AUDIO_EV_UNDERRUN).size(), 1u) << "re-baselined after unmuting";
    EXPECT_EQ(g_audio_unmute_resync, 0);
    sdl_audio_shutdown();
}

// A close whose device thread cannot end (its callback waits for the device's
// lock, held here) is waited for only its deadline: named and left, the ring
// kept for the callback; once the close is done, a shut-down frees the ring.
TEST_F(AudioPumpTest, AShutDownLeavesACloseThatCannotEndWithinItsDeadline) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdl_audio_startup(44100);
    ASSERT_NE(sdl_audio_device, 0u);
    const uint32_t dev = sdl_audio_device;
    std::mutex lock;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder([&] {
        psx_sdl_audio_lock(dev);
        std::unique_lock<std::mutex> l(lock);
        held = true;
        cv.notify_all();
        cv.wait_for(l, std::chrono::milliseconds(6000), [&] { return release; });
        psx_sdl_audio_unlock(dev);
    });
    {
        std::unique_lock<std::mutex> l(lock);
        cv.wait(l, [&] { return held; });
    }
    testing::internal::CaptureStderr();
    const auto t0 = std::chrono::steady_clock::now();
    sdl_audio_shutdown();
    const auto took = std::chrono::steady_clock::now() - t0;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(took, std::chrono::milliseconds(5000));
    EXPECT_NE(err.find("vandrel: the audio device's close has not ended 2000 ms after it was asked to; it is left\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(sdl_audio_close_left());
    EXPECT_NE(s_drc.ring, nullptr) << "the callback may still run";
    {
        std::lock_guard<std::mutex> l(lock);
        release = true;
    }
    cv.notify_all();
    holder.join();
    for (int i = 0; i < 400 && sdl_audio_close_left(); ++i) {
        sdl_audio_shutdown();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(sdl_audio_close_left());
    EXPECT_EQ(s_drc.ring, nullptr);
}

// Legacy mode queues the frames itself and skips when the queue holds 200 ms.
class AudioLegacyEnv : public AudioPumpTest {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        AudioPumpTest::SetUp();
    }
};
TEST_F(AudioLegacyEnv, QueuesAndSkipsAFullQueue) {
    ASSERT_TRUE(audio_legacy_mode());
    sdl_audio_startup(44100);
    ASSERT_NE(sdl_audio_device, 0u);
    EXPECT_EQ(s_drc_ready.load(), 0);
    pump_after(768 * 500);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_HOST), 500u);
    bool skipped = false;
    for (int i = 0; i < 100 && !skipped; ++i) {
        pump_after(768 * 2048);
        skipped = !events_of(AUDIO_EV_SKIP).empty();
    }
    EXPECT_TRUE(skipped);
    EXPECT_GT(events_of(AUDIO_EV_SKIP)[0].a, k_audio_legacy_max_queue);
    int legacy = 0;
    EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, &legacy, nullptr), 1);
    EXPECT_EQ(legacy, 1);
    sdl_audio_shutdown();
}

}  // namespace
