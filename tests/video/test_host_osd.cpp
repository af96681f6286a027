// Host volume and the overlay images drawn on the software renderer.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "video/host_osd.h"

// Checks volume clamping and the sizes and placement of overlay images, reading pixels back from
// the SDL surface they were drawn into. A drawing test opens its surface, registers a table of
// callbacks as image sources, then changes the state behind those callbacks between draws.
// Teardown unregisters the table before the renderer goes.
TEST(HostVolume, StaysWithinZeroToHundred) {
    struct Case { int start, delta, want; };
    const Case cases[] = {{98, 5, 100}, {3, -5, 0}, {50, -5, 45}, {0, 2147483647, 100}, {100, -2147483647 - 1, 0}};
    for (const Case& c : cases) {
        host_volume_set(c.start);
        host_volume_adjust(c.delta);
        EXPECT_EQ(host_volume_get(), c.want) << c.start << " " << c.delta;
    }
    // The last case left the volume at 0. The 0 returned here is not the clamped new volume, which
    // the next line reads as 100.
    EXPECT_EQ(host_volume_set(250), 0);
    EXPECT_EQ(host_volume_get(), 100);
    host_volume_set(-3);
    EXPECT_EQ(host_volume_get(), 0);
}

TEST(HostOsd, TextIsDiscardedAndNoHostImageExists) {
    host_osd_push("Saved slot 1", 2000);
    host_osd_set_status(nullptr);
    // Starts non-null, as the sizes start at 7, so the null and zero checked below must have been
    // written by the call.
    const uint32_t* px = reinterpret_cast<const uint32_t*>(&px);
    int w = 7, h = 7;
    EXPECT_EQ(host_osd_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, &h), 0);
    EXPECT_EQ(h, 0);
}

TEST(HostOsd, RewindStripKeepsItsLineScale) {
    EXPECT_EQ(host_osd_rewind_height(120, 480), 120);
    // 120 x 1440 / 480 = 360. In the next case the same ratio would give about 8, yet the height
    // stays 10.
    EXPECT_EQ(host_osd_rewind_height(120, 1440), 360);
    EXPECT_EQ(host_osd_rewind_height(10, 383), 10);
}

namespace {

std::vector<uint32_t> s_menu(4 * 2, 0xFF00FF00u);
int s_menu_open = 0;
// Returning 0 leaves the outputs unset. The pixels handed out still belong to s_menu.
int menu_image(const uint32_t** px, int* w, int* h) {
    if (!s_menu_open) return 0;
    *px = s_menu.data();
    *w = 4;
    *h = 2;
    return 1;
}
int menu_needs_present() { return s_menu_open; }

// The pitch is in bytes, so it is divided by 4 to index 32-bit pixels. Alpha is forced opaque so
// that comparisons depend on colour alone.
uint32_t pixel(SDL_Surface* s, int x, int y) {
    return static_cast<const uint32_t*>(s->pixels)[size_t(y) * size_t(s->pitch / 4) + size_t(x)] | 0xFF000000u;
}

// SDL's software renderer drawing into a surface of the given size.
class HostOsdDraw : public ::testing::Test {
protected:
    void open(int w, int h) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(0), 0);
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        ren = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(ren, nullptr) << SDL_GetError();
    }
    // The renderer draws into the surface, so it is destroyed first. The null checks cover an
    // open() that stopped partway.
    void TearDown() override {
        host_osd_set_overlay_sources(nullptr);
        if (ren) SDL_DestroyRenderer(ren);
        if (surface) SDL_FreeSurface(surface);
        SDL_Quit();
    }
    SDL_Surface* surface = nullptr;
    SDL_Renderer* ren = nullptr;
};

}  // namespace

TEST_F(HostOsdDraw, SaveStateMenuCoversTheWholeOutputWhenNoLogicalSizeIsSet) {
    open(320, 200);

    const HostOsdOverlaySources sources{menu_image, menu_needs_present, nullptr, nullptr, nullptr};
    host_osd_set_overlay_sources(&sources);
    EXPECT_EQ(host_osd_needs_present(), 0);
    SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
    SDL_RenderClear(ren);
    host_osd_draw_sdl(ren);  // menu closed: nothing drawn
    EXPECT_EQ(pixel(surface, 160, 100), 0xFF000000u);

    s_menu_open = 1;
    EXPECT_EQ(host_osd_needs_present(), 1);
    host_osd_draw_sdl(ren);
    for (auto [x, y] : {std::pair{0, 0}, {319, 199}, {160, 100}}) EXPECT_EQ(pixel(surface, x, y), 0xFF00FF00u);

    // Same size, so the vector keeps its buffer: pointer and dimensions match the previous draw
    // and only the pixels differ.
    s_menu.assign(s_menu.size(), 0xFFFF0000u);  // a changed image is uploaded again
    host_osd_draw_sdl(ren);
    EXPECT_EQ(pixel(surface, 319, 199), 0xFFFF0000u);

    host_osd_set_overlay_sources(nullptr);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(HostOsdDraw, RewindStripSlidesUpFromTheBottomAtItsLineScale) {
    open(320, 240);

    // A 40-line strip on a 240-line output is drawn 20 lines high (40 x 240 / 480).
    static std::vector<uint32_t> strip(8 * 40, 0xFF0000FFu);
    // Static, because the lambdas below must convert to plain function pointers and so cannot
    // capture locals.
    static double slide = 0.0;
    const HostOsdOverlaySources sources{
        nullptr, nullptr,
        [](const uint32_t** px, int* w, int* h) {
            *px = strip.data();
            *w = 8;
            *h = 40;
            return 1;
        },
        nullptr, [] { return slide; }};
    host_osd_set_overlay_sources(&sources);
    struct Step {
        double slide;
        int first_row;  // first row of the strip on the output; 240: not visible
    } steps[] = {{0.0, 240}, {0.5, 230}, {1.0, 220}};
    for (const Step& st : steps) {
        slide = st.slide;
        SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
        SDL_RenderClear(ren);
        host_osd_draw_sdl(ren);
        for (int y : {st.first_row - 1, st.first_row, 239}) {
            // At slide 0 the first row is 240, past the surface's last row, and must not be read.
            if (y > 239) continue;
            const uint32_t want = y >= st.first_row ? 0xFF0000FFu : 0xFF000000u;
            EXPECT_EQ(pixel(surface, 0, y), want) << "slide " << st.slide << " row " << y;
            EXPECT_EQ(pixel(surface, 319, y), want) << "slide " << st.slide << " row " << y;
        }
    }
}
