// The resampling ring: configuration errors, capacity and overflow, priming,
// the interpolator against a known tone, underrun fades and the rate controller.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "host/audio/audio_ring.h"

namespace {

RabConfig startup_config(double out_rate = 44100.0) {
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100.0;
    c.out_rate = out_rate;
    return c;
}

struct Ring {
    RabState s{};
    explicit Ring(const RabConfig& c) { EXPECT_EQ(rab_init(&s, &c), RAB_OK); }
    ~Ring() { rab_free(&s); }
    void push_constant(int16_t v, int frames) {
        std::vector<int16_t> f(static_cast<size_t>(frames) * 2, v);
        rab_push(&s, f.data(), frames);
    }
    std::vector<int16_t> pull(int frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        rab_pull(&s, out.data(), frames);
        return out;
    }
    RabStats stats() const {
        RabStats st{};
        rab_get_stats(&s, &st);
        return st;
    }
};

TEST(AudioRing, ConfigurationErrors) {
    RabState s{};
    RabConfig good = startup_config();
    EXPECT_EQ(rab_init(nullptr, &good), RAB_ERR_NULL);
    EXPECT_EQ(rab_init(&s, nullptr), RAB_ERR_NULL);
    struct Case {
        void (*bend)(RabConfig&);
        int want;
    } cases[] = {
        {[](RabConfig& c) { c.channels = 0; }, RAB_ERR_CHANNELS},
        {[](RabConfig& c) { c.channels = 3; }, RAB_ERR_CHANNELS},
        {[](RabConfig& c) { c.taps = 2; }, RAB_ERR_TAPS},
        {[](RabConfig& c) { c.taps = 33; }, RAB_ERR_TAPS},
        {[](RabConfig& c) { c.phases = 15; }, RAB_ERR_PHASES},
        {[](RabConfig& c) { c.in_rate = 0; }, RAB_ERR_RATE},
        {[](RabConfig& c) { c.out_rate = -48000; }, RAB_ERR_RATE},
        {[](RabConfig& c) { c.out_rate = std::nan(""); }, RAB_ERR_RATE},
    };
    for (const Case& k : cases) {
        RabConfig c = good;
        k.bend(c);
        EXPECT_EQ(rab_init(&s, &c), k.want);
    }
    rab_free(nullptr);
}

TEST(AudioRing, DefaultsAndStartupSize) {
    RabConfig c;
    rab_config_defaults(&c);
    EXPECT_EQ(c.channels, 2);
    EXPECT_EQ(c.in_rate, 48000.0);
    EXPECT_EQ(c.taps, 32);
    EXPECT_EQ(c.phases, 512);
    EXPECT_EQ(c.target_ms, 180.0);
    EXPECT_EQ(c.capacity_ms, 280.0);
    Ring r(startup_config());
    EXPECT_EQ(r.s.cap, 12382u);
    EXPECT_EQ(r.s.read_pos.load(), 15.0);
}

// Each row of the table is a normalised low-pass kernel.
TEST(AudioRing, FilterRowsSumToOne) {
    Ring r(startup_config(48000.0));
    for (int p = 0; p < 512; p += 37) {
        double sum = 0;
        for (int k = 0; k < 32; ++k) sum += r.s.table[p * 32 + k];
        EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
    }
    // Phase 0 is centred on tap half - 1: the read position's own frame.
    EXPECT_GT(r.s.table[15], 0.8f);
}

TEST(AudioRing, FullRingDropsTheOldestFrame) {
    Ring r(startup_config());
    r.push_constant(100, 12396);
    EXPECT_EQ(r.stats().overflow_frames, 0u);
    r.push_constant(100, 1);
    EXPECT_EQ(r.stats().overflow_frames, 1u);
    EXPECT_EQ(r.s.read_pos.load(), 16.0);
    r.push_constant(100, 10);
    EXPECT_EQ(r.stats().overflow_frames, 11u);
    EXPECT_EQ(r.stats().frames_pushed, 12407u);
    EXPECT_NEAR(r.stats().fill_ms, 12381 * 1000.0 / 44100.0, 1e-9);
}

TEST(AudioRing, SilentUntilPrimedThenPlays) {
    Ring r(startup_config());
    r.push_constant(16384, 7938 + 15 - 1);  // just below 180 ms
    auto out = r.pull(64);
    EXPECT_EQ(out, std::vector<int16_t>(128, 0));
    EXPECT_EQ(r.s.primed, 0);
    EXPECT_EQ(r.stats().underrun_frames, 0u) << "no underruns before priming";
    EXPECT_EQ(r.s.read_pos.load(), 15.0) << "nothing consumed";

    r.push_constant(16384, 1);
    out = r.pull(400);
    EXPECT_EQ(r.s.primed, 1);
    EXPECT_GT(out[0], 0) << "the gain ramps up from 0";
    EXPECT_LT(out[0], 200);
    EXPECT_EQ(out[2 * 399], 16384) << "full gain after 3 ms (133 frames)";
    EXPECT_EQ(r.stats().frames_pulled, 464u);
}

// A dry ring after priming holds the last frame and fades it out over 3 ms,
// counting underruns; frames coming back fade in again.
TEST(AudioRing, UnderrunFadesOutAndBackIn) {
    Ring r(startup_config());
    r.push_constant(8000, 7953);
    r.pull(7921);  // leaves the interpolator just enough for one more frame
    auto out = r.pull(200);
    EXPECT_EQ(out[0], 8000);
    EXPECT_LT(out[2 * 100], 8000);
    EXPECT_GT(out[2 * 100], 0);
    EXPECT_EQ(out[2 * 199], 0) << "faded out after 3 ms";
    const uint64_t under = r.stats().underrun_frames;
    EXPECT_GE(under, 180u);
    EXPECT_LE(under, 200u);

    r.push_constant(8000, 2000);
    out = r.pull(200);
    EXPECT_EQ(r.stats().underrun_frames, under);
    EXPECT_LT(out[0], 100);
    EXPECT_EQ(out[2 * 199], 8000);
}

// A 1 kHz tone streamed from 44.1 to 48 kHz, through several turns of the
// ring, comes out as a 1 kHz tone at the output rate, at full amplitude and
// without distortion.
TEST(AudioRing, ResamplesAKnownTone) {
    const double in_rate = 44100.0, out_rate = 48000.0, f = 1000.0, amp = 16000.0;
    RabConfig c = startup_config(out_rate);
    c.max_correction = 0;  // a fixed step, so the output phase is known
    Ring r(c);
    int n = 0;
    auto push_tone = [&](int frames) {
        std::vector<int16_t> in(2 * static_cast<size_t>(frames));
        for (int k = 0; k < frames; ++k, ++n)
            in[2 * k] = in[2 * k + 1] = static_cast<int16_t>(std::lrint(amp * std::sin(2 * std::numbers::pi * f * n / in_rate)));
        rab_push(&r.s, in.data(), frames);
    };
    push_tone(8000);
    std::vector<int16_t> out;
    for (int block = 0; block < 48; ++block) {  // about 45,000 input frames: the ring turns over 3 times
        push_tone(941);
        const auto o = r.pull(1024);
        out.insert(out.end(), o.begin(), o.end());
    }
    EXPECT_EQ(r.stats().underrun_frames, 0u);
    EXPECT_EQ(r.stats().overflow_frames, 0u);

    // Output frame m sits at input position 15 + m * in/out.
    double err2 = 0, sig2 = 0;
    for (size_t m = 1000; m < out.size() / 2; ++m) {
        const double pos = 15.0 + static_cast<double>(m) * in_rate / out_rate;
        const double want = amp * std::sin(2 * std::numbers::pi * f * pos / in_rate);
        const double d = out[2 * m] - want;
        err2 += d * d;
        sig2 += want * want;
        ASSERT_EQ(out[2 * m], out[2 * m + 1]);
    }
    EXPECT_GT(10 * std::log10(sig2 / err2), 50.0);
}

TEST(AudioRing, MonoRing) {
    RabConfig c = startup_config();
    c.channels = 1;
    Ring r(c);
    std::vector<int16_t> f(9000, -12000);
    rab_push(&r.s, f.data(), 9000);
    std::vector<int16_t> out(300);
    rab_pull(&r.s, out.data(), 300);
    EXPECT_EQ(out[299], -12000);
}

// The controller: deadband, saturation at the correction limit, slew rate.
TEST(AudioRing, RateControllerSaturatesWithinTheSlewLimit) {
    struct Case {
        int fill_frames;  // beyond the read position
        double want_err;
    } cases[] = {{static_cast<int>(179.1 * 44.1), 0.0}, {static_cast<int>(180.9 * 44.1), 0.0}, {11907, 0.5}};
    for (const Case& k : cases) {
        Ring r(startup_config());
        r.push_constant(0, 15 + k.fill_frames);
        RabState& s = r.s;
        // Hold the fill fixed: the read position is put back after each pull.
        const double rp = s.read_pos.load();
        for (int i = 0; i < 60; ++i) {  // 0.6 s in pulls of 10 ms
            r.pull(441);
            s.read_pos.store(rp);
        }
        const double lim = 0.005;
        if (k.want_err == 0) {
            EXPECT_EQ(s.err_filt, 0.0) << k.fill_frames;
            EXPECT_EQ(s.correction, 0.0);
            continue;
        }
        EXPECT_NEAR(s.err_filt, 0.5, 1e-3);
        // 0.75 % per second: after 0.6 s the correction is 0.0045, still short of the limit.
        EXPECT_NEAR(s.correction, 0.0045, 1e-9);
        for (int i = 0; i < 10; ++i) {
            r.pull(441);
            s.read_pos.store(rp);
        }
        EXPECT_NEAR(s.correction, lim, 1e-12) << "saturated at +0.5 % after about 0.67 s";
        EXPECT_NEAR(s.step, 1.005, 1e-12);
        EXPECT_NEAR(r.stats().correction, lim, 1e-12);
    }
}

}  // namespace
