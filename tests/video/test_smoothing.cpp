// 60 FPS smoothing of repeated frames and the interpolation schedule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "video/smooth_60.h"

namespace {

using Image = std::vector<uint32_t>;

Image solid(uint32_t argb, size_t n = 16 * 16) { return Image(n, argb); }

// Presents a copy and returns what would be shown.
Image present(const Image& img, uint32_t w = 16, uint32_t h = 16, bool enable = true) {
    Image shown = img;
    smooth_60_present(shown.data(), w, h, enable);
    return shown;
}

uint32_t blend(uint32_t a, uint32_t b) { return 0xFF000000u | (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)); }

struct Smooth60 : ::testing::Test {
    void SetUp() override { psx_smooth_60fps_set(1); }
    void TearDown() override {
        smooth_60_present(nullptr, 0, 0, false);
        psx_smooth_60fps_set(0);
    }
};

}  // namespace

TEST_F(Smooth60, ThirtyFpsSequenceShowsBlendsAfterRepeats) {
    const uint32_t a = 0xFF102030, b = 0xFF203040, c = 0xFF304050;
    EXPECT_EQ(present(solid(a)), solid(a));
    EXPECT_EQ(present(solid(a)), solid(a));               // repeat shown unchanged
    EXPECT_EQ(present(solid(b)), solid(blend(a, b)));     // new after a repeat: blended
    EXPECT_EQ(present(solid(b)), solid(b));               // the repeat shows the latest frame
    EXPECT_EQ(present(solid(c)), solid(blend(b, c)));
    EXPECT_EQ(present(solid(a)), solid(a));               // no repeat before it: unchanged
}

TEST_F(Smooth60, CutsSizeChangesAndDisablingDropTheBlend) {
    const uint32_t dark = 0xFF000000, bright = 0xFFFFFFFF, grey = 0xFF808080;
    present(solid(dark));
    present(solid(dark));
    EXPECT_EQ(present(solid(bright)), solid(bright));  // a scene cut is not blended

    present(solid(grey));
    present(solid(grey));
    EXPECT_EQ(present(solid(dark, 8 * 8), 8, 8), solid(dark, 8 * 8));  // new size: history dropped
    present(solid(dark, 8 * 8), 8, 8);
    present(solid(grey, 8 * 8), 8, 8, false);                           // a native 4:3 present forgets
    EXPECT_EQ(present(solid(grey, 8 * 8), 8, 8), solid(grey, 8 * 8));

    psx_smooth_60fps_set(0);
    present(solid(grey));
    EXPECT_EQ(present(solid(dark)), solid(dark));
}

TEST_F(Smooth60, ChangeOutsideTheSamplesIsStillANewFrame) {
    // 320 x 240 is sampled every 18th pixel; a change between samples must not
    // be taken for a repeat.
    EXPECT_EQ(smooth_60_stride(320 * 240), 18u);
    EXPECT_EQ(smooth_60_stride(16 * 16), 1u);
    Image a = solid(0xFF404040, 320 * 240);
    present(a, 320, 240);
    present(a, 320, 240);
    Image b = a;
    b[1] = 0xFF505050;
    const Image shown = present(b, 320, 240);
    EXPECT_EQ(shown[1], blend(0xFF404040, 0xFF505050));
    EXPECT_EQ(present(b, 320, 240), b);  // and b is now the held frame
}

TEST(InterpSchedule, SixtyToTwoFortyGivesFourEvenSlots) {
    FrameInterpSchedule s{};
    const uint64_t f = 10000000, t0 = 1000000;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, t0, f, 60.0, 240.0), 1);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), t0 + 166667);
    const float want[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (float w : want) {
        uint64_t at = 0;
        float alpha = 0;
        ASSERT_EQ(frame_interpolation_schedule_next(&s, t0, &at, &alpha), 1);
        EXPECT_NEAR(alpha, w, 1e-6);
        EXPECT_NEAR(double(at), double(t0) + w * 166666.67, 1.0);
    }
    EXPECT_EQ(frame_interpolation_schedule_next(&s, t0, nullptr, nullptr), 0);

    // The next interval continues from the previous end; a late start skips passed slots.
    const uint64_t late = t0 + 166667 + 100000;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late, f, 60.0, 240.0), 1);
    EXPECT_NEAR(s.interval_start, t0 + 166666.67, 1.0);
    uint64_t at = 0;
    float alpha = 0;
    ASSERT_EQ(frame_interpolation_schedule_next(&s, late, &at, &alpha), 1);
    EXPECT_EQ(at, late);  // slot at 0.5 already passed: clamped to now
    EXPECT_NEAR(alpha, 0.6, 1e-3);

    // More than four intervals behind: re-anchored at now.
    const uint64_t stalled = late + 5 * 166667;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, stalled, f, 60.0, 240.0), 1);
    EXPECT_EQ(s.interval_start, double(stalled));
}

TEST(InterpSchedule, InvalidRatesZeroTheRecord) {
    struct Case { uint64_t freq; double source, present; };
    const Case cases[] = {
        {10000000, 60.0, 30.0}, {10000000, 60.0, 1001.0}, {10000000, 0.5, 60.0},
        {10000000, NAN, 60.0},  {0, 60.0, 120.0},         {100, 60.0, 120.0},  // step under one tick
    };
    for (const Case& c : cases) {
        FrameInterpSchedule s{1, 2, 3, 4, 5};
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, 100, c.freq, c.source, c.present), 0);
        EXPECT_EQ(s.present_step, 0.0);
        EXPECT_EQ(s.next_source, 0.0);
        EXPECT_EQ(frame_interpolation_schedule_next(&s, 100, nullptr, nullptr), 0);
        EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
    }
    EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, 0, 1, 60, 60), 0);
}
