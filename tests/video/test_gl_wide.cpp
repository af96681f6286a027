// The OpenGL renderer's wide targets under Xvfb: primitives drawn a second
// time into the margins, the canonical centre copied in, backdrop stretching,
// the slot limit, clears and read-back, and the same picture as the software
// renderer's wide surfaces.
#include <gtest/gtest.h>

#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_config.h"
#include "gpu/sw_renderer.h"
#include "tests/video/gl_rig.h"

namespace {

constexpr uint16_t k_wide_red = 0x001F, k_wide_green = 0x03E0, k_wide_blue = 0x7C00;

// Width 427 with 53-pixel margins: a canonical frame of 321 pixels.
constexpr int k_ww = 427, k_off = 53;

struct WideImage {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    // The colour with 5 bits per channel, as both renderers hold it.
    uint32_t rgb5(int x, int y) const { return at(x, y) & 0xF8F8F8u; }
};

WideImage read_wide(const GpuRendererBackend& b, int base, int rows) {
    WideImage img;
    img.w = k_ww;
    img.h = rows;
    img.px.assign(size_t(k_ww) * rows, 0);
    EXPECT_EQ(b.render_wide_display(img.px.data(), k_ww * 4, base, 0, rows), k_ww * rows) << b.name;
    return img;
}

// A 4:3 frame at base 0 with a triangle into each margin.
void draw_scene(const GpuRendererBackend& b) {
    b.wide_configure(k_ww, k_off);
    b.wide_set_target(0);
    b.fill_rect(0, 0, 320, 240, 0);
    b.wide_clear(0, 0, 240, 0);
    b.draw_flat_rect(0, 0, 320, 240, k_wide_red);
    b.draw_flat_triangle(-40, 10, -4, 10, -40, 60, k_wide_blue);
    b.draw_flat_triangle(330, 100, 364, 100, 364, 150, k_wide_green);
}

class GlWideTest : public GlTest {
protected:
    void SetUp() override {
        saved_stretch = g_ws_bd_stretch_on;
        g_ws_bd_stretch_on = 0;
    }
    void TearDown() override {
        g_ws_bd_stretch_on = saved_stretch;
        gl_renderer_set_wide_fast(1);
        gpu_ws_set_nw_flat_backdrop(0);
        GlTest::TearDown();
    }
    int32_t saved_stretch = 1;
};

// The rectangle inside the canonical frame reaches the wide target through the
// centre copy (fast path) or its own second draw (full mirror); either way it
// shows at wide x 53..372 and the triangles land in the margins.
TEST_F(GlWideTest, TheCanonicalFrameSitsBetweenTheMargins) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    for (int fast : {1, 0}) {
        gl_renderer_set_wide_fast(fast);
        draw_scene(GL_BACKEND);
        const WideImage img = read_wide(GL_BACKEND, 0, 240);
        const struct {
            int x, y;
            uint32_t rgb;
        } points[] = {
            {53, 120, 0xF80000}, {372, 120, 0xF80000}, {52, 120, 0},     {373, 200, 0},
            {20, 20, 0x0000F8},  {30, 200, 0},         {410, 110, 0x00F800}, {426, 20, 0},
        };
        for (const auto& p : points)
            EXPECT_EQ(img.rgb5(p.x, p.y), p.rgb) << "fast " << fast << " at " << p.x << "," << p.y;
        EXPECT_EQ(img.at(0, 0) & 0xFF000000u, 0xFF000000u) << "read-back alpha is opaque";
    }
}

// A line marked as backdrop is stretched by 427 / 321 about base + 160.5, so
// a line across the canonical frame reaches both margins.
TEST_F(GlWideTest, ABackdropLineIsStretchedAcrossTheWideWidth) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    for (int stretch : {0, 1}) {
        g_ws_bd_stretch_on = stretch;
        gpu_ws_set_nw_flat_backdrop(1);
        GL_BACKEND.wide_configure(k_ww, k_off);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, 240, 0);
        GL_BACKEND.draw_line(0, 100, 320, 100, k_wide_green);
        const WideImage img = read_wide(GL_BACKEND, 0, 240);
        const bool reaches = img.rgb5(3, 100) == 0x00F800 && img.rgb5(423, 100) == 0x00F800;
        EXPECT_EQ(reaches, stretch == 1) << "stretch " << stretch;
        EXPECT_EQ(img.rgb5(200, 100), 0x00F800u);
    }
}

// Four bases get targets, a fifth gets none; clears follow the colour and the
// sides asked for, and margins of width 0 are left alone.
TEST_F(GlWideTest, SlotsClearsAndRowLimits) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    GL_BACKEND.wide_configure(k_ww, k_off);
    for (int base : {0, 320, 640, 700}) GL_BACKEND.wide_set_target(base);
    GL_BACKEND.wide_set_target(800);
    std::vector<uint32_t> row(k_ww, 0);
    EXPECT_EQ(GL_BACKEND.render_wide_display(row.data(), k_ww * 4, 800, 0, 1), 0) << "no fifth target";
    EXPECT_EQ(gl_renderer_present_wide_fbo(800, 0, 240, 0), 0);
    GL_BACKEND.draw_flat_triangle(-40, 10, 0, 10, -40, 60, k_wide_blue);  // no current target: nothing breaks

    GL_BACKEND.wide_clear(320, 0, 16, k_wide_red | 0x8000);
    GL_BACKEND.wide_clear_margins(320, 0, 16, k_wide_blue, 2);
    WideImage img = read_wide(GL_BACKEND, 320, 16);
    EXPECT_EQ(img.at(10, 5), 0xFFFF0000u) << "5-bit channels scale to full intensity";
    EXPECT_EQ(img.at(420, 5), 0xFF0000FFu) << "right margin";
    EXPECT_EQ(img.at(200, 5), 0xFF000000u) << "the centre copy brings VRAM's black";

    gl_renderer_set_wide_fast(0);  // no centre copy over what the clears leave
    GL_BACKEND.wide_configure(320, 0);
    GL_BACKEND.wide_clear(0, 0, 16, k_wide_red);
    GL_BACKEND.wide_clear_margins(0, 0, 16, k_wide_blue, 3);
    std::vector<uint32_t> r(320, 0);
    ASSERT_EQ(GL_BACKEND.render_wide_display(r.data(), 320 * 4, 0, 0, 1), 320);
    EXPECT_EQ(r[0], 0xFFFF0000u) << "margins of width 0 are not cleared";

    std::vector<uint32_t> dump(320 * 10, 0);
    int w = 0, h = 0;
    EXPECT_EQ(GL_BACKEND.wide_dump_full(dump.data(), 320 * 10 + 5, &w, &h, 0), 320 * 10);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(GL_BACKEND.wide_dump_full(dump.data(), 0, &w, &h, 0), 0) << "no room, nothing read";
    EXPECT_EQ(GL_BACKEND.render_wide_display(r.data(), 320 * 4, 0, 600, 1), 0) << "rows below VRAM";
}

// Bit-15 texels drawn into the margins without the mask check leave the
// stencil behind their alpha; when the check comes on, the wide targets'
// stencil is rebuilt like the high-resolution target's, so a later draw under
// the check leaves those pixels alone. The second target is wider than the
// scratch target the rebuild goes through.
TEST_F(GlWideTest, TheMaskCheckProtectsBit15PixelsInTheMargins) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    const uint16_t tp15 = 8 | (2 << 7);
    for (int x = 0; x < 8; x++) GL_BACKEND.vram_write(512 + x, 0, static_cast<uint16_t>((x & 1 ? 0x8000 : 0) | 0x0421));
    GL_BACKEND.set_color_modulation(128, 128, 128, 0);
    const struct {
        int width, off, x;  // x: where the strip is drawn, outside the canonical frame
    } cases[] = {{k_ww, k_off, -20}, {1200, 440, 700}};
    for (const auto& c : cases) {
        GL_BACKEND.wide_configure(c.width, c.off);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, 240, 0);
        GL_BACKEND.set_mask_bits(0, 0);
        GL_BACKEND.draw_textured_rect(c.x, 10, 8, 1, 0, 0, 0, 0, tp15);
        GL_BACKEND.set_mask_bits(0, 1);
        GL_BACKEND.draw_flat_rect(c.x, 10, 8, 1, k_blue);
        GL_BACKEND.set_mask_bits(0, 0);
        std::vector<uint32_t> row(size_t(c.width), 0);
        ASSERT_EQ(GL_BACKEND.render_wide_display(row.data(), c.width * 4, 0, 10, 1), c.width);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(row[size_t(c.off + c.x + i)] & 0xF8F8F8u, i & 1 ? 0x080808u : 0x0000F8u)
                << "width " << c.width << ", pixel " << i;
    }
}

// The software renderer's wide surfaces hold the same picture.
TEST_F(GlWideTest, TheSoftwareWideSurfacesShowTheSamePicture) {
    std::vector<uint16_t> sw_vram(1024 * 512, 0);
    sw_renderer_init(sw_vram.data());
    sw_renderer_set_scale(1);
    draw_scene(SW_BACKEND);
    const WideImage sw = read_wide(SW_BACKEND, 0, 240);
    SW_BACKEND.wide_configure(0, 0);

    REQUIRE_GL_RENDERER(vram.data(), 1);
    draw_scene(GL_BACKEND);
    const WideImage gl = read_wide(GL_BACKEND, 0, 240);
    int differing = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < k_ww; x++) differing += sw.rgb5(x, y) != gl.rgb5(x, y);
    // Triangle edges may round apart by a pixel.
    EXPECT_LE(differing, 200) << "of " << k_ww * 240;
    EXPECT_EQ(sw.rgb5(20, 20), gl.rgb5(20, 20));
    EXPECT_EQ(sw.rgb5(410, 110), gl.rgb5(410, 110));
    EXPECT_EQ(sw.rgb5(200, 120), gl.rgb5(200, 120));
}

}  // namespace
