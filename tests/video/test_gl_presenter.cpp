// The OpenGL presenter on a window of a virtual X display: the presented frame
// is read back through the screenshot hook (glReadPixels of the back buffer
// before the swap) and checked for its geometry, filters and scanlines; the
// skip rules, the held frame and the probe ring are read through the probe.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "gpu/gpu_render.h"
#include "tests/video/gl_rig.h"
#include "video/gl_present_internal.h"
#include "video/host_osd.h"
#include "video/png_decode.h"
#include "video/present_shot.h"
#include "video/vk_renderer.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t k_red = 0x001F, k_blue = 0x7C00, k_white = 0x7FFF;
// Full-intensity 15-bit red and white as the renderer converts them.
constexpr uint32_t k_red_rgb = 0xF80000, k_white_rgb = 0xF8F8F8;

struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // Bounding box of the pixels that are not black: x, y (top), w, h.
    std::array<int, 4> lit_box() const {
        int x1 = w, y1 = h, x2 = -1, y2 = -1;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (at(x, y)) {
                    x1 = std::min(x1, x);
                    y1 = std::min(y1, y);
                    x2 = std::max(x2, x);
                    y2 = std::max(y2, y);
                }
        return {x1, y1, x2 - x1 + 1, y2 - y1 + 1};
    }
};

// The present probe samples the back buffer at every present; it reads its
// switch from the environment once, at the first present of the process, so
// the switch is set before any test runs, whichever test comes first.
[[maybe_unused]] const int k_present_probe_on = setenv("PSX_GL_PRESENT_PROBE", "1", 1);

class GlPresenterTest : public GlTest {
protected:
    void TearDown() override {
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_scanlines(0, 0.5f);
        gl_renderer_set_fmv_filter(0);
        gl_renderer_set_bezel(nullptr, 0, 0);
        GlTest::TearDown();
    }
    void size_window(int w, int h) {
        SDL_SetWindowSize(gl_rig_window(), w, h);
        SDL_PumpEvents();
        int dw = 0, dh = 0;
        present_drawable(&dw, &dh);
        ASSERT_EQ(dw, w);
        ASSERT_EQ(dh, h);
        // The GL surface follows the window at the next swap.
        gl_renderer_present_blank();
    }
    // The frame that `present` draws, as the screenshot hook writes it.
    Shot shoot(const std::function<void()>& present) {
        const std::string path = (fs::temp_directory_path() / ("glp_" + std::to_string(getpid()) + ".png")).string();
        const uint32_t seq = present_shot_seq();
        EXPECT_EQ(present_shot_request(path.c_str()), 1);
        present();
        EXPECT_NE(present_shot_seq(), seq) << "the present served the screenshot";
        EXPECT_EQ(present_shot_ok(), 1);
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string bytes = ss.str();
        fs::remove(path);
        Shot s;
        unsigned char* px = png_decode_rgba(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                            &s.w, &s.h);
        EXPECT_NE(px, nullptr) << "the screenshot is a valid PNG";
        if (px) {
            s.rgba.assign(px, px + size_t(s.w) * s.h * 4);
            png_decode_free(px);
        }
        return s;
    }
    // A 320 x 240 guest picture at VRAM (0, 0) in one colour.
    void solid_picture(uint16_t color) {
        GL_BACKEND.fill_rect(0, 0, 320, 240, color);
    }
};

TEST(GlPresentFit, PillarboxAndLetterboxRectangles) {
    struct Case {
        int W, H, num, den;
        GlViewport want;
    } cases[] = {
        {2560, 1080, 4, 3, {560, 0, 1440, 1080}},
        {1280, 1024, 4, 3, {0, 32, 1280, 960}},
        {640, 480, 4, 3, {0, 0, 640, 480}},
        {640, 480, 16, 9, {0, 60, 640, 360}},
        {1920, 1080, 16, 9, {0, 0, 1920, 1080}},
        {201, 100, 4, 3, {34, 0, 133, 100}},
        {640, 480, 0, 3, {0, 0, 640, 480}},  // a bad aspect is 4:3
    };
    for (const Case& c : cases) {
        const GlViewport v = present_fit(c.W, c.H, c.num, c.den);
        EXPECT_EQ(std::tie(v.x, v.y, v.w, v.h), std::tie(c.want.x, c.want.y, c.want.w, c.want.h))
            << c.W << "x" << c.H << " at " << c.num << ":" << c.den;
    }
}

// Each aspect setting on a fixed picture: the lit area is the fit exactly, the
// bars are black, the picture keeps its colour.
TEST_F(GlPresenterTest, TheVramPictureFillsTheFitExactlyForEachAspect) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    struct Case {
        int W, H, num, den, force_4_3;
    } cases[] = {
        {200, 100, 4, 3, 0},  // pillarbox
        {160, 200, 4, 3, 0},  // letterbox
        {320, 240, 16, 9, 0},  // wide aspect: letterbox in a 4:3 window
        {320, 180, 16, 9, 1},  // forced 4:3 in a 16:9 window: pillarbox
        {320, 240, 4, 3, 0},  // no bars
    };
    solid_picture(k_red);
    for (const Case& c : cases) {
        size_window(c.W, c.H);
        gl_renderer_set_display_aspect(c.num, c.den);
        gl_renderer_invalidate_present();
        const Shot s = shoot([&] { gl_renderer_present_vram(0, 0, 320, 240, 0, c.force_4_3); });
        ASSERT_EQ(s.w, c.W);
        ASSERT_EQ(s.h, c.H);
        const GlViewport v = c.force_4_3 ? present_fit(c.W, c.H, 4, 3) : present_fit(c.W, c.H, c.num, c.den);
        const std::array<int, 4> want{v.x, c.H - (v.y + v.h), v.w, v.h};
        EXPECT_EQ(s.lit_box(), want) << c.W << "x" << c.H << " " << c.num << ":" << c.den;
        EXPECT_EQ(s.at(c.W / 2, c.H / 2), k_red_rgb);
    }
}

// Nearest filtering keeps the picture's two colours; every other filter of
// CPU images makes blends at the edge between them.
TEST_F(GlPresenterTest, FiltersOfCpuImages) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    size_window(200, 150);
    std::vector<uint32_t> img(4 * 3, 0xFF000000u);
    for (int y = 0; y < 3; y++) img[size_t(y) * 4 + 2] = img[size_t(y) * 4 + 3] = 0xFFFFFFFFu;
    struct Case {
        int linear, mode;
        bool blends;
    } cases[] = {{0, 3, false}, {1, 0, false}, {1, 1, true}, {1, 2, true}, {1, 3, true}};
    for (const Case& c : cases) {
        gl_renderer_set_fmv_filter(c.mode);
        const Shot s = shoot([&] { gl_renderer_present(img.data(), 4, 3, c.linear, 0, 0); });
        std::set<uint32_t> colours;
        for (int x = 0; x < s.w; x++) colours.insert(s.at(x, 75));
        EXPECT_EQ(colours.size() > 2, c.blends) << "linear " << c.linear << " mode " << c.mode;
        EXPECT_EQ(s.at(10, 75), 0u);
        EXPECT_EQ(s.at(190, 75), 0xFFFFFFu);
    }
}

// Scanlines darken rows inside a solid picture once it is magnified; at 1x
// the effect has not faded in, and off it leaves the picture alone.
TEST_F(GlPresenterTest, ScanlinesShadeMagnifiedRowsOnly) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    solid_picture(k_white);
    struct Case {
        int W, H, on;
        bool shaded;
    } cases[] = {{640, 480, 1, true}, {640, 480, 0, false}, {320, 240, 1, false}};
    for (const Case& c : cases) {
        size_window(c.W, c.H);
        gl_renderer_set_scanlines(c.on, 1.0f);
        gl_renderer_invalidate_present();
        const Shot s = shoot([&] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
        std::set<uint32_t> column;
        for (int y = 0; y < s.h; y++) column.insert(s.at(c.W / 2, y));
        EXPECT_EQ(column.size() > 1, c.shaded) << c.W << "x" << c.H << " on " << c.on;
        EXPECT_TRUE(column.count(k_white_rgb)) << "the beam centre keeps its colour";
    }
}

// A CPU image of fewer than 192 lines is shown at the size it would have in a
// 240-line frame, centred in the fit.
TEST_F(GlPresenterTest, AShortCpuImageKeepsItsSizeWithinA240LineFrame) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    size_window(960, 720);
    std::vector<uint32_t> img(320 * 128, 0xFF00FF00u);
    const Shot s = shoot([&] { gl_renderer_present(img.data(), 320, 128, 0, 0, 0); });
    const std::array<int, 4> want{0, 720 - (168 + 384), 960, 384};
    EXPECT_EQ(s.lit_box(), want);
    GlPresentProbeRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.vp[1], 168);
    EXPECT_EQ(r.vp[3], 384);
}

// An unchanged VRAM present is skipped; drawing inside its blocks, an
// invalidation (eight presents), a waiting screenshot or an overlay defeats
// the skip.
TEST_F(GlPresenterTest, UnchangedPresentsAreSkipped) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    size_window(320, 240);
    solid_picture(k_red);
    auto present_counts = [] {
        uint64_t skips = 0, swaps = 0;
        gl_renderer_present_probe_reset();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
        return std::make_pair(skips, swaps);
    };
    using P = std::pair<uint64_t, uint64_t>;
    gl_renderer_invalidate_present();
    for (int i = 0; i < 8; i++) EXPECT_EQ(present_counts(), P(0, 1)) << "forced present " << i;
    EXPECT_EQ(present_counts(), P(1, 0));
    GL_BACKEND.fill_rect(640, 256, 16, 16, k_blue);  // outside the shown blocks
    EXPECT_EQ(present_counts(), P(1, 0));
    GL_BACKEND.fill_rect(300, 200, 4, 4, k_blue);
    EXPECT_EQ(present_counts(), P(0, 1));
    EXPECT_EQ(present_counts(), P(1, 0));
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 240), 0);
    // A waiting screenshot is served by the next present, picture unchanged or not.
    const std::string shot = testing::TempDir() + "unchanged.png";
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(shot.c_str()), 1);
    EXPECT_EQ(present_counts(), P(0, 1));
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    std::remove(shot.c_str());
    EXPECT_EQ(present_counts(), P(1, 0));

    static uint32_t s_menu[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    HostOsdOverlaySources src{};
    src.savestate_menu_image = [](const uint32_t** px, int* w, int* h) {
        *px = s_menu;
        *w = 2;
        *h = 2;
        return 1;
    };
    src.savestate_menu_needs_present = [] { return 1; };
    host_osd_set_overlay_sources(&src);
    EXPECT_EQ(present_counts(), P(0, 1)) << "a showing menu image is presented every frame";
    const Shot s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    EXPECT_EQ(s.at(10, 10), 0xFFFFFFu) << "the menu image covers the picture";
    host_osd_set_overlay_sources(nullptr);

    gl_renderer_invalidate_present();
    int forced = 0;
    gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
    EXPECT_EQ(forced, 8);
}

TEST_F(GlPresenterTest, TheHeldFrameIsShownAgainWithoutTheOverlays) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    size_window(320, 240);
    uint64_t swaps = 0;
    gl_renderer_invalidate_present();
    gl_renderer_present_probe_reset();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing held";
    gl_renderer_present_probe_take(nullptr, &swaps, nullptr, nullptr);
    EXPECT_EQ(swaps, 0u);
    solid_picture(k_red);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    GL_BACKEND.fill_rect(0, 0, 320, 240, k_blue);
    int held = 0;
    const Shot s = shoot([&] { held = gl_renderer_present_hold_last(); });
    EXPECT_EQ(held, 1);
    EXPECT_EQ(s.lit_box(), (std::array<int, 4>{0, 0, 320, 240}));
    EXPECT_EQ(s.at(160, 120), k_red_rgb) << "the last presented picture, not what VRAM holds now";
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "invalidation forgets the held frame";
}

TEST_F(GlPresenterTest, TheBezelFillsTheBarsUntilRemoved) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    size_window(200, 100);
    solid_picture(k_red);
    const uint8_t green[4] = {0, 255, 0, 255};
    EXPECT_EQ(gl_renderer_set_bezel(green, 1, 1), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    Shot s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    EXPECT_EQ(s.at(5, 50), 0x00FF00u);
    EXPECT_EQ(s.at(100, 50), k_red_rgb);
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    gl_renderer_invalidate_present();
    s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    EXPECT_EQ(s.at(5, 50), 0u) << "plain black bars";
}

TEST_F(GlPresenterTest, AScreenshotThatCannotBeWrittenFailsAndTheFrameIsStillSwapped) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    size_window(200, 100);
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request("/nonexistent-dir/shot.png"), 1);
    gl_renderer_present_probe_reset();
    gl_renderer_present_blank();
    uint64_t swaps = 0;
    gl_renderer_present_probe_take(nullptr, &swaps, nullptr, nullptr);
    EXPECT_NE(present_shot_seq(), seq);
    EXPECT_EQ(present_shot_ok(), 0);
    EXPECT_EQ(swaps, 1u);
}

TEST_F(GlPresenterTest, ABlankPresentIsBlackAndRecorded) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    size_window(200, 100);
    solid_picture(k_red);
    const uint64_t before = gl_renderer_pres_total();
    const Shot s = shoot([] { gl_renderer_present_blank(); });
    EXPECT_LT(s.lit_box()[2], 1) << "nothing lit";
    GlPresentProbeRecord r{};
    ASSERT_EQ(gl_renderer_pres_total(), before + 1);
    ASSERT_EQ(gl_renderer_pres_get(before, &r), 1);
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.vp[2], 200);
    EXPECT_EQ(r.vp[3], 100);
    EXPECT_EQ(gl_renderer_pres_get(before + 1, &r), 0);
}

}  // namespace

namespace {

TEST(GlInterpolation, RatesDecideWhetherBlendingIsGranted) {
    struct Case {
        double host, target, source;
        int granted;
        double presents;
        const char* line;
    } cases[] = {
        {60, 0, 59.94, 1, 60,
         "vandrel: GL temporal frame blending enabled: 60.0 presents/s from 59.940 guest frames/s on the render "
         "thread (linear blend; no motion vectors)\n"},
        {50, 0, 59.94, 1, 59.94, "presents/s from 59.940 guest frames/s"},  // the source rate at least
        {60, 0, 0.5, 0, 0, "vandrel: GL temporal frame blending disabled (host 60.0 Hz)\n"},
        {60, 1200, 59.94, 0, 0, "vandrel: GL temporal frame blending disabled (host 60.0 Hz)\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(1, c.host, c.target, c.source, 0);
        const std::string log = testing::internal::GetCapturedStdout();
        int enabled = -1;
        double target = -1;
        gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, nullptr, &target, nullptr);
        EXPECT_EQ(enabled, c.granted) << c.host << " " << c.target << " " << c.source;
        EXPECT_DOUBLE_EQ(target, c.presents);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
    gl_renderer_set_interpolation(0, 60, 0, 60, 0);
}

// 120 presents per second over 60 guest frames: two blended presents per
// guest frame, half way (an even mix) and at the newest frame, as the present
// probe sampled the back buffer (switched on for the whole process above).
TEST_F(GlPresenterTest, BlendingShowsTwoMixesPerGuestFrame) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    size_window(320, 240);
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 120, 0, 60, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    auto frame = [&](uint16_t colour) {
        GL_BACKEND.fill_rect(0, 0, 320, 240, colour);
        // More than four source intervals late: the schedule starts afresh at
        // this frame, so a busy machine cannot drop one of its presents.
        SDL_Delay(100);
        const uint64_t from = gl_renderer_pres_total();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        std::vector<GlPresentProbeRecord> out;
        GlPresentProbeRecord r{};
        for (uint64_t s = from; s < gl_renderer_pres_total(); s++)
            if (gl_renderer_pres_get(s, &r)) out.push_back(r);
        return out;
    };
    uint64_t swaps_before = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps_before);
    const auto first = frame(k_red);
    ASSERT_EQ(first.size(), 2u);
    for (const GlPresentProbeRecord& r : first) {
        EXPECT_EQ(r.kind, 4);
        EXPECT_EQ(r.back_rgb[0], 0xF8) << "one frame held: shown unblended";
        EXPECT_EQ(r.back_rgb[2], 0);
    }
    const auto second = frame(k_blue);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NEAR(second[0].back_rgb[0], 0x7C, 1);
    EXPECT_NEAR(second[0].back_rgb[2], 0x7C, 1);
    EXPECT_EQ(second[1].back_rgb[0], 0);
    EXPECT_EQ(second[1].back_rgb[2], 0xF8);
    uint64_t swaps = 0;
    int history = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, &history, nullptr, nullptr, &swaps);
    EXPECT_EQ(history, 2);
    EXPECT_EQ(swaps - swaps_before, 4u);

    gl_renderer_set_interpolation_suspended(1);
    gl_renderer_interpolation_diag(nullptr, nullptr, &history, nullptr, nullptr, nullptr);
    EXPECT_EQ(history, 0) << "suspending clears the history";
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    const auto plain = frame(k_red);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].kind, 0);
    gl_renderer_set_interpolation_suspended(0);
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(0, 60, 0, 60, 0);
    testing::internal::GetCapturedStdout();
}

}  // namespace

namespace {

TEST(VulkanStub, ReportsNoRendererAndWritesAnEmptyPerfList) {
    EXPECT_EQ(vk_renderer_init_context(nullptr), 0);
    EXPECT_EQ(vk_backend_get(), nullptr);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240), 0);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 1), 0);
    char buf[3] = {'x', 'x', 'x'};
    EXPECT_EQ(vk_perf_json(buf, 2), 0);
    EXPECT_EQ(std::string(buf, 3), "xxx") << "nothing written into a 2-byte buffer";
    EXPECT_EQ(vk_perf_json(buf, 3), 2);
    EXPECT_STREQ(buf, "[]");
}

}  // namespace

namespace {

// A wide target is shown across the whole fit with the display aspect, its
// margins included; any drawing in the shown bands defeats the skip, even
// outside the canonical columns.
TEST_F(GlPresenterTest, AWideTargetFillsTheFitWithItsMargins) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    size_window(854, 480);
    gl_renderer_set_display_aspect(16, 9);
    GL_BACKEND.wide_configure(427, 53);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.wide_clear(0, 0, 240, 0);
    solid_picture(k_red);
    GL_BACKEND.draw_flat_triangle(-50, 0, -4, 0, -50, 100, k_blue);
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0) << "no target for that base";
    gl_renderer_invalidate_present();
    const Shot s = shoot([] { EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1); });
    EXPECT_EQ(s.at(10, 10), 0x0000F8u) << "the left margin";
    EXPECT_EQ(s.at(427, 240), k_red_rgb) << "the canonical centre";
    EXPECT_EQ(s.at(850, 240), 0u) << "the empty right margin";
    GlPresentProbeRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.src[2], 427);

    auto skips_after_present = [] {
        uint64_t skips = 0;
        gl_renderer_present_probe_reset();
        gl_renderer_present_wide_fbo(0, 0, 240, 0);
        gl_renderer_present_probe_take(&skips, nullptr, nullptr, nullptr);
        return skips;
    };
    for (int i = 0; i < 8; i++) skips_after_present();  // the forced presents
    EXPECT_EQ(skips_after_present(), 1u);
    GL_BACKEND.fill_rect(900, 16, 8, 8, k_blue);  // other columns, a shown band
    EXPECT_EQ(skips_after_present(), 0u);
    GL_BACKEND.wide_configure(0, 0);
}

}  // namespace
