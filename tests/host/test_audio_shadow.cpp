// The float shadow mix: its switch, the verifier's verdicts (pass, strikes and
// degradation, the flat case, calibration), and the shadow mix against the
// SPU's integer mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "devices/spu_shadow.h"
#include "devices/spu_shadow_internal.h"
#include "tests/devices/spu_fixture.h"

namespace {

constexpr int k_analysis = 65536;  // frames per verdict

// Feeds one analysis of an envelope-modulated tone: canonical amplitude follows
// a slow sine of period p_canon, the shadow one of period p_shadow, scaled.
void feed(double shadow_scale, double p_canon = 20000, double p_shadow = 20000) {
    static uint64_t t = 0;
    for (int i = 0; i < k_analysis; ++i, ++t) {
        const double carrier = std::sin(2 * std::numbers::pi * t / 50.0);
        const double a = 0.3 + 0.2 * std::sin(2 * std::numbers::pi * t / p_canon);
        const double b = 0.3 + 0.2 * std::sin(2 * std::numbers::pi * t / p_shadow);
        const float c = static_cast<float>(a * carrier);
        const float s = static_cast<float>(b * carrier * shadow_scale * spu_shadow_verifier_state().gain);
        spu_shadow_verifier_feed(c, c, s, s);
    }
}

TEST(ShadowVerifier, VerifiesThenDegradesAfterThreeStrikes) {
    spu_shadow_verifier_reset();
    feed(1.0);
    SpuShadowVerdict v = spu_shadow_verifier_state();
    EXPECT_EQ(v.verified, 1) << "one analysis of equal material";
    EXPECT_GT(v.last_correlation, 0.95f);
    EXPECT_NEAR(v.last_ratio, 1.0f, 0.02f);

    char msg[160];
    for (uint32_t strike = 1; strike <= 2; ++strike) {
        feed(1.0, 20000, 3100);  // the shadow's envelope no longer follows
        v = spu_shadow_verifier_state();
        ASSERT_EQ(v.verified, 1);
        EXPECT_EQ(v.strikes, strike);
        EXPECT_LT(v.last_correlation, 0.5f);
    }
    EXPECT_EQ(spu_shadow_verifier_take_message(msg, sizeof msg), 0);
    feed(1.0, 20000, 3100);
    v = spu_shadow_verifier_state();
    EXPECT_EQ(v.verified, 0);
    EXPECT_EQ(v.degradations, 1u);
    EXPECT_EQ(v.required_passes, 2u);
    ASSERT_EQ(spu_shadow_verifier_take_message(msg, sizeof msg), 1);
    EXPECT_NE(std::string(msg).find("shadow/canon correlation"), std::string::npos) << msg;
    EXPECT_NE(std::string(msg).find(", level ratio "), std::string::npos) << msg;
    EXPECT_EQ(spu_shadow_verifier_take_message(msg, sizeof msg), 0) << "reported once";

    feed(1.0);
    EXPECT_EQ(spu_shadow_verifier_state().verified, 0) << "now two passes are needed";
    feed(1.0);
    EXPECT_EQ(spu_shadow_verifier_state().verified, 1);
}

TEST(ShadowVerifier, PassesWhileVerifiedTakeBackStrikes) {
    spu_shadow_verifier_reset();
    feed(1.0);
    feed(1.0, 20000, 3100);
    EXPECT_EQ(spu_shadow_verifier_state().strikes, 1u);
    feed(1.0);
    EXPECT_EQ(spu_shadow_verifier_state().strikes, 0u);
}

TEST(ShadowVerifier, QuietMaterialGivesNoVerdict) {
    spu_shadow_verifier_reset();
    for (int i = 0; i < 3 * k_analysis; ++i) spu_shadow_verifier_feed(0.001f, 0.001f, 0.5f, -0.5f);
    const SpuShadowVerdict v = spu_shadow_verifier_state();
    EXPECT_EQ(v.verified, 0);
    EXPECT_EQ(v.passes, 0u);
    EXPECT_EQ(v.last_ratio, 0.0f) << "not analysed";
}

// A constant canonical envelope counts as correlation 1, even though neither
// series has a usable deviation for the Pearson correlation.
TEST(ShadowVerifier, FlatEnvelopeCountsAsCorrelated) {
    spu_shadow_verifier_reset();
    for (int i = 0; i < 2 * k_analysis; ++i) spu_shadow_verifier_feed(0.5f, 0.5f, 0.5f, 0.5f);
    const SpuShadowVerdict v = spu_shadow_verifier_state();
    EXPECT_EQ(v.verified, 1);
    EXPECT_EQ(v.strikes, 0u);
    EXPECT_EQ(v.last_correlation, 1.0f);
}

TEST(ShadowVerifier, CalibrationFindsASteadyRatio) {
    spu_shadow_verifier_reset();
    for (int i = 0; i < 3; ++i) feed(0.5);
    SpuShadowVerdict v = spu_shadow_verifier_state();
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.gain, 2.0f, 0.01f);
    EXPECT_EQ(v.verified, 0) << "calibration samples give no verdict";
    feed(0.5);  // now scaled by the new gain
    v = spu_shadow_verifier_state();
    EXPECT_NEAR(v.last_ratio, 1.0f, 0.02f);
    EXPECT_EQ(v.verified, 1);
}

TEST(ShadowVerifier, RatioOutsideTheCalibrationRangeFails) {
    spu_shadow_verifier_reset();
    for (int i = 0; i < 4; ++i) feed(0.1);
    const SpuShadowVerdict v = spu_shadow_verifier_state();
    EXPECT_EQ(v.calibrated, 0);
    EXPECT_EQ(v.verified, 0);
    EXPECT_EQ(v.passes, 0u);
    EXPECT_NEAR(v.gain, 1.0f, 1e-6f);
}

// Six calibration samples that never settle: from then on 0.55..1.6 passes.
TEST(ShadowVerifier, UnsteadyCalibrationFallsBackToTheWideRange) {
    spu_shadow_verifier_reset();
    const double ratios[] = {0.4, 0.7, 0.4, 0.7, 0.4, 0.7};
    for (double r : ratios) feed(r);
    EXPECT_EQ(spu_shadow_verifier_state().calibrated, 0);
    EXPECT_EQ(spu_shadow_verifier_state().verified, 0);
    feed(0.7);
    EXPECT_EQ(spu_shadow_verifier_state().verified, 1);
}

// Voice 0 loops a smooth ADPCM waveform at a quarter of the base pitch.
class ShadowMixTest : public SpuTest {
protected:
    static void setup_voice() {
        for (uint32_t b = 0; b < 4; ++b) {
            std::initializer_list<int> up = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5, -6, -7, -7, -6, -4, -2};
            block(0x1000 + b * 16, 0x00, b == 3 ? 0x03 : (b == 0 ? 0x04 : 0x00), up);
        }
        w(0x180, 0x3FFF);
        w(0x182, 0x3FFF);
        vw(0, SPU_V_VOL_L, 0x3000);
        vw(0, SPU_V_VOL_R, 0x2000);
        play(0, 0x1000, 0x0400, 0x000F, 0x0000);
    }
};

TEST_F(ShadowMixTest, ShadowMixFollowsTheIntegerMixAndReplacesItOnceVerified) {
    // The canonical run.
    setup_voice();
    std::vector<int16_t> canon;
    for (int i = 0; i < 40; ++i) {
        auto f = render(2048);
        canon.insert(canon.end(), f.begin(), f.end());
    }
    ASSERT_GT(spu_debug_info().peak, 4000u);

    // The same with the shadow mix on.
    spu_shadow_set_enabled(1);
    spu_init();
    setup_voice();
    std::vector<int16_t> shadow;
    for (int i = 0; i < 40; ++i) {
        auto f = render(2048);
        shadow.insert(shadow.end(), f.begin(), f.end());
    }
    SpuShadowInfo info{};
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.enabled, 1);
    EXPECT_EQ(info.verified, 1u);
    EXPECT_GE(info.last_correlation, 0.5f);
    EXPECT_NEAR(info.last_ratio, 1.0f, 0.05f);

    // Before the first verdict the canonical frames go out unchanged; after it
    // the shadow frames, close to them but not equal.
    // (The verdict comes during the call that completes the first analysis,
    // and that call's frames are already the shadow's.)
    const size_t verdict_at = 2 * static_cast<size_t>(k_analysis - 2048);
    for (size_t i = 0; i < verdict_at; ++i) ASSERT_EQ(shadow[i], canon[i]) << i;
    size_t differing = 0;
    for (size_t i = verdict_at; i < shadow.size(); ++i) differing += shadow[i] != canon[i];
    EXPECT_GT(differing, (shadow.size() - verdict_at) / 2) << "the float mix is in use";
    // The cubic reads the voice's samples around its position while the
    // Gaussian weighs the three before it, so the float mix runs a little
    // ahead; at the best lag it tracks the integer mix closely.
    double best_snr = -1e9;
    int best_lag = -1;
    for (int lag = 0; lag <= 16; ++lag) {
        double err2 = 0, sig2 = 0;
        for (size_t i = verdict_at; i + 2 * 16 < shadow.size(); ++i) {
            const double d = shadow[i] - canon[i + 2 * static_cast<size_t>(lag)];
            err2 += d * d;
            sig2 += static_cast<double>(shadow[i]) * shadow[i];
        }
        const double snr = 10 * std::log10(sig2 / err2);
        if (snr > best_snr) {
            best_snr = snr;
            best_lag = lag;
        }
    }
    EXPECT_GT(best_snr, 20.0) << "lag " << best_lag;
    EXPECT_GT(best_lag, 0);
    spu_shadow_set_enabled(0);
}

TEST_F(ShadowMixTest, OffLeavesTheFramesAndReportsNothing) {
    spu_shadow_set_enabled(0);
    setup_voice();
    render(2048);
    SpuShadowInfo info{};
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.enabled, 0);
    EXPECT_EQ(info.gain, 1.0f);
}

// PSX_AUDIO_SHADOW overrides the setting by its words: "0", "no", "off",
// "false" and an empty value switch it off, "yes", "1", "on", "true" on.
class ShadowOffEnv : public ::testing::Test {};
TEST_F(ShadowOffEnv, OverridesTheSetting) {
    ASSERT_NE(std::getenv("PSX_AUDIO_SHADOW"), nullptr);
    spu_shadow_set_enabled(1);
    EXPECT_EQ(spu_shadow_enabled(), 0);
}
class ShadowOnEnv : public ::testing::Test {};
TEST_F(ShadowOnEnv, OverridesTheSetting) {
    ASSERT_NE(std::getenv("PSX_AUDIO_SHADOW"), nullptr);
    spu_shadow_set_enabled(0);
    EXPECT_EQ(spu_shadow_enabled(), 1);
}
// A text that is none of the words overrides nothing (the start-up names it).
class ShadowOtherEnv : public ::testing::Test {};
TEST_F(ShadowOtherEnv, LeavesTheSetting) {
    ASSERT_NE(std::getenv("PSX_AUDIO_SHADOW"), nullptr);
    spu_shadow_set_enabled(0);
    EXPECT_EQ(spu_shadow_enabled(), 0);
    spu_shadow_set_enabled(1);
    EXPECT_EQ(spu_shadow_enabled(), 1);
}

}  // namespace
