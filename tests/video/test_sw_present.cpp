// Software presentation path: composition, 24-bit staging, destination
// rectangles, frame blend, slow presents, and a present on SDL's software
// renderer.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "video/display_cadence.h"
#include "video/present_ring.h"
#include "video/sw_present.h"
#include "video/video_state.h"

namespace {

// Follows a software frame from VRAM through the staging image to an SDL renderer, checking sizes,
// borders and pixels on the way. The fixture fills VRAM with one value, so a picture pixel is told
// from black padding wherever it is read. It also clears the movie cutover count, a global that
// would otherwise blank the first frames of a test. Guard values beyond or inside the buffers
// reveal writes that went too far or did not happen.
struct SwPresent : ::testing::Test {
    void SetUp() override {
        gpu_init();
        uint16_t* vram = gpu_get_vram();
        std::fill_n(vram, 1024 * 512, uint16_t(0xFFFF));  // 24-bit: white
        s_d24_cutover_blank = 0;
    }
    static GpuDisplayInfo d24(int width, int height, int frame_height, int top_pad) {
        GpuDisplayInfo d{};
        d.width = width;
        d.height = height;
        d.frame_height = frame_height;
        d.top_pad = top_pad;
        d.depth24 = 1;
        return d;
    }
};

// x1 and y1 are exclusive, so neighbouring areas can share an edge value without overlapping.
bool rect_is(const std::vector<uint32_t>& px, int stride, int x0, int y0, int x1, int y1, uint32_t v) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (px[size_t(y) * stride + x] != v) return false;
    return true;
}

}  // namespace

TEST_F(SwPresent, Depth24FrameHasBlackRightEdgeAndPadding) {
    const int w = 32;
    // Ten picture lines in a frame of 14 with a pad of 2: rows 0 and 1 are black, 2 to 11 hold the
    // picture, 12 and 13 are black again.
    const GpuDisplayInfo d = d24(w, 10, 14, 2);
    // The filler is neither black nor white, so a pixel that staging skips fails whichever area it
    // lies in.
    std::vector<uint32_t> px(size_t(w) * 14, 0x12345678u);
    depth24_stage_scanout(&d, px.data(), w);
    EXPECT_TRUE(rect_is(px, w, 0, 0, w, 2, 0xFF000000u));        // top pad
    EXPECT_TRUE(rect_is(px, w, 0, 12, w, 14, 0xFF000000u));      // below the picture
    EXPECT_TRUE(rect_is(px, w, w - 8, 2, w, 12, 0xFF000000u));   // rightmost 8 columns
    EXPECT_TRUE(rect_is(px, w, 0, 2, w - 8, 12, 0xFFFFFFFFu));   // picture
}

TEST_F(SwPresent, TwoFramesAfterAMovieStartsAreBlack) {
    const int w = 16;
    const GpuDisplayInfo d = d24(w, 4, 4, 0);
    std::vector<uint32_t> px(size_t(w) * 4);
    // Each staged frame uses up one count, so the third call is the first to show the picture.
    s_d24_cutover_blank = 2;
    for (int i = 0; i < 2; ++i) {
        depth24_stage_scanout(&d, px.data(), w);
        EXPECT_TRUE(rect_is(px, w, 0, 0, w, 4, 0xFF000000u)) << i;
    }
    depth24_stage_scanout(&d, px.data(), w);
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(s_d24_cutover_blank, 0);
}

TEST_F(SwPresent, StagingIgnoresEmptyOrMisplacedInput) {
    std::vector<uint32_t> px(64, 7);
    GpuDisplayInfo d = d24(8, 4, 0, 0);
    depth24_stage_scanout(&d, px.data(), 8);  // no frame height
    depth24_stage_scanout(nullptr, px.data(), 8);
    depth24_stage_scanout(&d, nullptr, 8);
    EXPECT_EQ(px[0], 7u);
    d = d24(8, 4, 4, 9);  // pad below the frame: all black, nothing staged
    depth24_stage_scanout(&d, px.data(), 8);
    EXPECT_TRUE(rect_is(px, 8, 0, 0, 8, 4, 0xFF000000u));
}

TEST_F(SwPresent, CompositionNeverWritesPastTheStagingImage) {
    SwFrame fr{};
    fr.info.width = 64;
    fr.info.height = 100;
    fr.kind = k_present_native43;
    fr.image_width = 64;
    fr.image_height = 100;
    // The buffer holds the whole image plus one pixel, but the calls below are told of only 64 *
    // 40. Writing too much therefore lands in owned memory, where it can be detected.
    std::vector<uint32_t> px(64 * 100 + 1, 0xABCDEF01u);
    SwImage img = sw_compose_cpu_image(fr, px.data(), 64 * 40, nullptr);
    EXPECT_EQ(img.w, 64);
    EXPECT_EQ(img.h, 40);
    // A zeroed info selects the path that is not 24-bit. VRAM is uniform, so the pixel at 0,0
    // stands for any other.
    const GpuDisplayInfo info15{};
    const uint32_t lit = gpu_display_pixel_argb(&info15, 0, 0);
    EXPECT_EQ(px[64 * 40 - 1], lit);
    EXPECT_EQ(px[64 * 40], 0xABCDEF01u);

    fr.info.depth24 = 1;
    fr.info.frame_height = 100;
    // The pad alone is longer than the 40 lines that fit, so filling the padding must respect the
    // capacity as well.
    fr.info.top_pad = 50;
    img = sw_compose_cpu_image(fr, px.data(), 64 * 40, nullptr);
    EXPECT_EQ(img.h, 40);
    EXPECT_EQ(px[64 * 40], 0xABCDEF01u);
}

TEST_F(SwPresent, WideFrameWithoutWideTargetFallsBackToTheCanonicalImage) {
    SwFrame fr{};
    fr.info.width = 32;
    fr.info.height = 8;
    fr.kind = k_present_wide;
    fr.image_width = 48;
    fr.image_height = 8;
    // Committed as wide, as the caller intended. Composition then corrects the record to what was
    // really produced: canonical, 32 pixels across instead of 48, and marked as a fallback.
    PresentRingRecord* rec = present_ring_commit(k_present_wide, 32, 8, 48);
    std::vector<uint32_t> px(48 * 8);
    const SwImage img = sw_compose_cpu_image(fr, px.data(), px.size(), rec);
    EXPECT_EQ(img.w, 32);
    EXPECT_EQ(img.wide, 0);
    EXPECT_EQ(rec->kind, k_present_canonical);
    EXPECT_EQ(rec->fallback, 1);
    EXPECT_EQ(rec->image_width, 32);
}

TEST(SwPresentRect, PillarboxAndLineScale) {
    struct Case { int scale, logical_w, pillarbox, image_h; SDL_Rect want; };
    // The area is 480 lines high times the scale. With a pillarbox, 224 lines are doubled to 448
    // and centred, (480 - 448) / 2 = 16; at scale 3 that is 1344 of 1440, offset 48. In the 853
    // wide area the 640 picture starts at (853 - 640) / 2 = 106. An image of 480 lines fills the
    // height without doubling.
    const Case cases[] = {
        {1, 640, 1, 224, {0, 16, 640, 448}},       // 224 lines keep their line scale
        {3, 1920, 1, 224, {0, 48, 1920, 1344}},    // same logical rectangle at scale 3
        {1, 853, 1, 240, {106, 0, 640, 480}},      // 4:3 inside a 16:9 area
        {1, 853, 0, 224, {0, 0, 853, 480}},        // no pillarbox: whole area
        {1, 640, 1, 480, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        const SDL_Rect r = sw_present_dest_rect(c.scale, c.logical_w, c.pillarbox, c.image_h);
        EXPECT_TRUE(r.x == c.want.x && r.y == c.want.y && r.w == c.want.w && r.h == c.want.h)
            << c.image_h << ": " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}

TEST(SwPresentBlend, IdenticalFramesStayAndNewSizesResetTheHistory) {
    std::vector<uint32_t> a(16, 0xFF204060u), b(16, 0xFF406080u);
    // The blend writes its result into the buffer it is given, so the test passes copies and keeps
    // a and b for comparison.
    std::vector<uint32_t> shown = a;
    sw_frame_blend(shown.data(), 4, 4);
    sw_frame_blend(shown.data(), 4, 4);
    EXPECT_EQ(shown, a);  // identical frames present unchanged
    shown = b;
    sw_frame_blend(shown.data(), 4, 4);
    // The average of a and b for each channel: 20 and 40 give 30, 40 and 60 give 50, 60 and 80
    // give 70, all in hex.
    EXPECT_EQ(shown[0], 0xFF305070u);
    shown = a;
    sw_frame_blend(shown.data(), 8, 2);  // same count, other shape: still 16 pixels
    std::vector<uint32_t> small(4, 0xFF000000u);
    sw_frame_blend(small.data(), 2, 2);  // another size: remembered only
    // Black would have come out brighter if any of the earlier, larger frame had been mixed in.
    EXPECT_EQ(small[0], 0xFF000000u);
}

TEST(SwPresentSlow, ThirdSlowPresentAsksForVsyncOff) {
    g_present_slow_count = 0;
    g_present_vsync_disabled = 0;
    // With 1000 ticks a second, the tick counts below read as milliseconds.
    const uint64_t f = 1000;
    EXPECT_EQ(sw_note_present_time(0, 250, f), 0);  // exactly 250 ms is not slow
    EXPECT_EQ(sw_note_present_time(0, 251, f), 0);
    // Needs its own check, since 5 - 10 in unsigned arithmetic wraps to a huge time that would
    // count as slow.
    EXPECT_EQ(sw_note_present_time(10, 5, f), 0);   // counter went back
    EXPECT_EQ(sw_note_present_time(0, 400, 0), 0);  // no frequency
    EXPECT_EQ(sw_note_present_time(0, 300, f), 0);
    EXPECT_EQ(sw_note_present_time(0, 300, f), 1);
    // Only 251, 300 and 300 were counted. The present of exactly 250 ms and the two unusable
    // readings added nothing.
    EXPECT_EQ(g_present_slow_count, 3);
    // Once vsync is off there is nothing left to ask for, so even 900 ms neither returns 1 nor
    // raises the count.
    g_present_vsync_disabled = 1;
    EXPECT_EQ(sw_note_present_time(0, 900, f), 0);
    EXPECT_EQ(g_present_slow_count, 3);
    g_present_vsync_disabled = 0;
}

TEST_F(SwPresent, PresentsTheFrameIntoTheRenderer) {
    // Has to be set before SDL starts. The software renderer draws into a plain surface, so no
    // window is needed.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(0), 0);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    sdl_renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(sdl_renderer, nullptr) << SDL_GetError();
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 576);
    // Has the size of the texture and must live as long as sdl_pixel_buf points to it.
    std::vector<uint32_t> staging(640 * 576);
    sdl_pixel_buf = staging.data();
    g_video_scale = 1;
    g_logical_w = 640;
    // The logical size equals the surface size, so a logical position is also the pixel position
    // read back below.
    SDL_RenderSetLogicalSize(sdl_renderer, 640, 480);

    SwFrame fr{};
    fr.info.width = 320;
    fr.info.height = 224;
    fr.kind = k_present_native43;
    fr.pillarbox = 1;
    fr.image_width = 320;
    fr.image_height = 224;
    // Alpha is forced to FF here and in the comparisons, which leaves only the colour to decide.
    const uint32_t lit = gpu_display_pixel_argb(&fr.info, 0, 0) | 0xFF000000u;
    sw_present_frame(fr, nullptr);
    const uint32_t* out = static_cast<const uint32_t*>(surface->pixels);
    const int stride = surface->pitch / 4;
    // 224 lines doubled cover rows 16 to 463, so row 8 lies above the picture, 240 inside it and
    // 470 below.
    EXPECT_EQ(out[size_t(8) * stride + 320] | 0xFF000000u, 0xFF000000u);     // letterbox above
    EXPECT_EQ(out[size_t(240) * stride + 320] | 0xFF000000u, lit);   // picture
    EXPECT_EQ(out[size_t(470) * stride + 320] | 0xFF000000u, 0xFF000000u);   // letterbox below

    // Wiped first, so that a lit pixel afterwards can only come from drawing the held frame again.
    std::fill_n(static_cast<uint32_t*>(surface->pixels), size_t(stride) * 480, 0u);
    sw_present_held();  // the held frame comes back from the texture
    EXPECT_EQ(out[size_t(240) * stride + 320] | 0xFF000000u, lit);
    sw_present_black();
    EXPECT_EQ(out[size_t(240) * stride + 320] | 0xFF000000u, 0xFF000000u);

    // The order matters: destroying the renderer also frees its textures, and the surface must
    // outlast the renderer that draws into it.
    SDL_DestroyTexture(sdl_texture);
    SDL_DestroyRenderer(sdl_renderer);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_pixel_buf = nullptr;
    SDL_FreeSurface(surface);
    SDL_Quit();
}

// The internal-resolution image is taken at the renderer's scale when the
// presenter's differs, and only when it fits the presenter's staging image.
TEST(SwPresentScale, HiresImageAtTheRenderersScaleOnlyWhenItFits) {
    gpu_init();
    gr_set_backend(GR_SOFTWARE);
    GpuDisplayInfo info{};
    info.width = 320;
    info.height = 240;
    info.frame_height = 240;
    // Filled by position, so a change to the field order of SwFrame has to be repeated here.
    const SwFrame fr{info, k_present_native43, 1, 320, 240};
    struct Case {
        int video_scale, renderer_scale, f;
    } cases[] = {{1, 1, 1}, {2, 2, 2}, {4, 2, 2}, {2, 4, 1}, {1, 3, 1}, {3, 1, 1}};
    for (const Case& c : cases) {
        g_video_scale = c.video_scale;
        gr_set_scale(c.renderer_scale);
        // Grows with the square of the presenter's scale, not the renderer's, which is why a
        // larger renderer scale may not fit.
        const uint64_t capacity = uint64_t(k_sw_tex_w) * k_sw_tex_h * uint64_t(c.video_scale) * c.video_scale;
        // The 16 extra pixels are a guard zone that composition is not told about.
        std::vector<uint32_t> staging(capacity + 16, 0xDEADBEEFu);
        const SwImage img = sw_compose_cpu_image(fr, staging.data(), capacity, nullptr);
        EXPECT_EQ(img.f, c.f) << c.video_scale << "/" << c.renderer_scale;
        EXPECT_EQ(img.w, 320 * c.f);
        EXPECT_EQ(img.h, 240 * c.f);
        for (size_t i = capacity; i < staging.size(); ++i) EXPECT_EQ(staging[i], 0xDEADBEEFu) << "written past the image";
    }
    // Both scales are global, so they go back to 1 for the tests that follow.
    g_video_scale = 1;
    gr_set_scale(1);
}
