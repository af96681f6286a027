#include <algorithm>
#include <cmath>

#include "gpu/sw_raster.h"
#include "tests/gpu/sw_fixture.h"

using SwTexture_ = SwRaster;

static constexpr uint16_t k_4bit = 0, k_8bit = 1 << 7, k_15bit = 2 << 7;

TEST_F(SwTexture_, FetchAddressingWrapsAtEveryDepth) {
    // 4-bit, page x 15, u 255: column 960 + 63, top nibble; colour table at (0, 500).
    px(1023, 7) = 0xA000;
    px(10, 500) = 0x1234;
    EXPECT_EQ(texel_fetch(255, 7, 15 | k_4bit, 0, 500), 0x1234);
    // 8-bit, page x 15, u 201: column 960 + 100 wraps to 36, high byte.
    px(36, 7) = 0x0500;
    px(5, 500) = 0x4321;
    EXPECT_EQ(texel_fetch(201, 7, 15 | k_8bit, 0, 500), 0x4321);
    // Colour table x 1020, index 5: column 1.
    px(0, 9) = 0x0005;
    px(1, 501) = 0x7777;
    EXPECT_EQ(texel_fetch(0, 9, 0 | k_4bit, 1020, 501), 0x7777);
    // 15-bit, page y 1: row 256 + v.
    px(64 * 3 + 4, 256 + 2) = 0x1111;
    EXPECT_EQ(texel_fetch(4, 2, 3 | 16 | k_15bit, 0, 0), 0x1111);
}

TEST_F(SwTexture_, TextureWindowFoldsCoordinates) {
    for (int x = 0; x < 256; x++) px(x, 0) = static_cast<uint16_t>(x + 1);
    EXPECT_EQ(texel_fetch(77, 0, k_15bit, 0, 0), 78);  // masks 0: unchanged
    sw_set_texture_window(31);                           // mask x 31, offset 0
    EXPECT_EQ(texel_fetch(77, 0, k_15bit, 0, 0), (77 & 7) + 1);
    sw_set_texture_window(1 | (3u << 10));  // mask x 1 (8 texels), offset x 3: bit 3 forced on
    EXPECT_EQ(texel_fetch(0x20, 0, k_15bit, 0, 0), 0x28 + 1);
    EXPECT_EQ(texel_fetch(0x2F, 0, k_15bit, 0, 0), 0x2F + 1);
}

// A right triangle whose 1:1 texture covers texels (0..15, 0..15) of page 0.
static void draw_tex_tri(uint16_t texpage, uint16_t clut_x = 0, uint16_t clut_y = 0) {
    sw_draw_textured_triangle(100, 100, 0, 0, 116, 100, 16, 0, 100, 116, 0, 16, clut_x, clut_y, texpage);
}

TEST_F(SwTexture_, TexelRulesTransparencyModulationAndBlending) {
    px(0, 0) = 0x0000;                // transparent
    px(1, 0) = 0x8000;                // opaque black that blends
    px(2, 0) = rgb15(10, 16, 31);     // opaque
    px(3, 0) = rgb15(4, 4, 4) | 0x8000;
    for (int x = 0; x < 4; x++) px(100 + x, 100) = rgb15(5, 5, 5);

    draw_tex_tri(k_15bit);
    EXPECT_EQ(px(100, 100), rgb15(5, 5, 5));
    EXPECT_EQ(px(101, 100), 0x0000);  // bit 15 of the texel never reaches VRAM
    EXPECT_EQ(px(102, 100), rgb15(10, 16, 31));

    for (int x = 0; x < 4; x++) px(100 + x, 100) = rgb15(5, 5, 5);
    sw_set_semi_transparency(1, 1);
    draw_tex_tri(k_15bit);
    EXPECT_EQ(px(101, 100), rgb15(5, 5, 5));       // black added: unchanged
    EXPECT_EQ(px(102, 100), rgb15(10, 16, 31));    // opaque texel: not blended
    EXPECT_EQ(px(103, 100), rgb15(9, 9, 9));

    sw_set_semi_transparency(0, 0);
    sw_set_color_modulation(255, 128, 0, 0);  // 31, 16, 0
    draw_tex_tri(k_15bit);
    EXPECT_EQ(px(102, 100), rgb15(19, 16, 0));
    sw_set_color_modulation(0, 0, 0, 1);  // raw
    draw_tex_tri(k_15bit);
    EXPECT_EQ(px(102, 100), rgb15(10, 16, 31));
}

// A 4-bit primitive drawn over its own colour table: every span after the one
// that overwrote the table sees the new entries, as a per-pixel fetch would.
TEST_F(SwTexture_, FourBitPrimitiveOverItsColourTableReadsTheNewEntries) {
    const uint16_t c1 = rgb15(1, 2, 3), c2 = rgb15(7, 7, 7);
    auto setup = [&] {
        std::fill(vram.begin(), vram.end(), 0);
        for (int x = 0; x < 64; x++) px(x, 0) = 0x1111;  // texture row 0: index 1
        for (int y = 1; y < 40; y++)
            for (int x = 0; x < 64; x++) px(x, y) = 0x2222;  // below: index 2
        px(1, 100) = c1;  // colour table at (0, 100)
        px(2, 100) = c2;
    };
    // Rectangle: row 100 writes c1 over the table, so row 101's index 2 is c1.
    setup();
    sw_draw_textured_rect(0, 100, 16, 2, 0, 0, 0, 100, k_4bit);
    for (int x = 0; x < 16; x++) ASSERT_EQ(px(x, 101), c1) << x;
    // Triangle: every row below the table's row.
    setup();
    sw_draw_textured_triangle(0, 100, 0, 0, 32, 100, 32, 0, 0, 132, 0, 32, 0, 100, k_4bit);
    int drawn = 0;
    for (int y = 101; y < 132; y++)
        for (int x = 0; x < 32; x++)
            if (px(x, y)) {
                ASSERT_EQ(px(x, y), c1) << x << "," << y;
                drawn++;
            }
    EXPECT_GT(drawn, 400);
    // One wide row fetched in two runs of 256: the first run reads the table
    // as it was, the second the entries the first one wrote.
    setup();
    for (int x = 0; x < 64; x++) px(x, 0) = 0x2222;
    px(0, 0) = px(1, 0) = px(2, 0) = px(3, 0) = 0x1111;  // u 0..15: index 1
    sw_draw_textured_rect(0, 100, 300, 1, 0, 0, 0, 100, k_4bit);
    EXPECT_EQ(px(16, 100), c2);
    EXPECT_EQ(px(255, 100), c2);
    EXPECT_EQ(px(256 + 16, 100), c1);
    EXPECT_EQ(px(299, 100), c1);
}

TEST_F(SwTexture_, FourBitSpanInsideItsOwnPageReadsEveryTexelBeforeWriting) {
    // Row 5 of the page holds index 1 in every nibble; entry 1 is a colour
    // whose nibbles are all index 2. A span drawn over that very row must
    // show entry 1 throughout, not what its own first pixels wrote.
    const uint16_t c1 = 0x2222, c2 = rgb15(7, 7, 7);
    auto setup = [&] {
        std::fill(vram.begin(), vram.end(), 0);
        for (int x = 0; x < 64; x++) px(x, 5) = 0x1111;
        px(1, 300) = c1;
        px(2, 300) = c2;
    };
    setup();
    sw_draw_textured_rect(0, 5, 64, 1, 0, 5, 0, 300, k_4bit);
    for (int x = 0; x < 64; x++) ASSERT_EQ(px(x, 5), c1) << x;
    setup();
    sw_draw_textured_triangle(0, 5, 0, 5, 64, 5, 64, 5, 0, 6, 0, 6, 0, 300, k_4bit);
    for (int x = 0; x < 64; x++) ASSERT_EQ(px(x, 5), c1) << x;
}

TEST_F(SwTexture_, ShadedTexturedModulatesByVertexColourOrRaw) {
    px(2, 0) = rgb15(10, 16, 31);
    const uint32_t neutral = 0x808080, dark = 0x404040;
    sw_draw_shaded_textured_triangle(100, 100, 0, 0, neutral, 116, 100, 16, 0, neutral, 100, 116, 0, 16, neutral, 0, 0,
                                     k_15bit, 0);
    EXPECT_EQ(px(102, 100), rgb15(10, 16, 31));
    sw_draw_shaded_textured_triangle(100, 100, 0, 0, dark, 116, 100, 16, 0, dark, 100, 116, 0, 16, dark, 0, 0, k_15bit,
                                     0);
    EXPECT_EQ(px(102, 100), rgb15(5, 8, 15));
    sw_draw_shaded_textured_triangle(100, 100, 0, 0, dark, 116, 100, 16, 0, dark, 100, 116, 0, 16, dark, 0, 0, k_15bit,
                                     1);
    EXPECT_EQ(px(102, 100), rgb15(10, 16, 31));
}

TEST_F(SwTexture_, AffineOneToOneMappingSamplesEveryTexelExactly) {
    // A 200-wide row maps u 0..199 onto 200 pixels: each pixel its own texel.
    for (int x = 0; x < 256; x++) px(x, 0) = static_cast<uint16_t>(x + 1);
    for (int w : {49, 97, 200, 255}) {
        sw_draw_textured_triangle(0, 300, 0, 0, w, 300, w, 0, 0, 301, 0, 1, 0, 0, k_15bit);
        for (int k = 0; k < w; k++) ASSERT_EQ(px(k, 300), k + 1) << "width " << w << " pixel " << k;
    }
}

TEST_F(SwTexture_, PerspectiveWithEqualWeightsMatchesAffine) {
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) px(x, y) = static_cast<uint16_t>(1 + x * 3 + y * 97);
    auto draw = [] { sw_draw_textured_triangle(200, 200, 3, 5, 290, 230, 60, 9, 220, 300, 10, 63, 0, 0, k_15bit); };
    draw();
    std::vector<uint16_t> affine(vram.begin() + 200 * 1024, vram.begin() + 300 * 1024);
    std::fill(vram.begin() + 200 * 1024, vram.begin() + 300 * 1024, 0);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    draw();
    EXPECT_TRUE(std::equal(affine.begin(), affine.end(), vram.begin() + 200 * 1024));
    // Unequal weights change the picture.
    std::fill(vram.begin() + 200 * 1024, vram.begin() + 300 * 1024, 0);
    sw_set_perspective_triangle(1, 1.0f, 0.2f, 0.5f);
    draw();
    EXPECT_FALSE(std::equal(affine.begin(), affine.end(), vram.begin() + 200 * 1024));
}

TEST_F(SwTexture_, BilinearWeights) {
    px(10, 3) = rgb15(31, 0, 0) | 0x8000;
    px(11, 3) = rgb15(0, 31, 0);
    // Fractions of exactly one half: the main texel alone.
    EXPECT_EQ(texel_fetch_bilinear(10.5f, 3.5f, k_15bit, 0, 0), rgb15(31, 0, 0) | 0x8000);
    // Between the two texel centres (u 11.0): half each, mask bit from the half.
    EXPECT_EQ(texel_fetch_bilinear(11.0f, 3.5f, k_15bit, 0, 0), rgb15(15, 15, 0) | 0x8000);
    // Opaque main texel with transparent neighbours: the main texel.
    px(20, 3) = rgb15(7, 7, 7);
    EXPECT_EQ(texel_fetch_bilinear(20.9f, 3.9f, k_15bit, 0, 0), rgb15(7, 7, 7));
    // A transparent main texel is transparent whatever its neighbours hold.
    EXPECT_EQ(texel_fetch_bilinear(9.9f, 3.5f, k_15bit, 0, 0), 0);
}

TEST_F(SwTexture_, BilinearClampBoxKeepsNeighboursInside) {
    px(16, 0) = rgb15(31, 0, 0);
    px(15, 0) = rgb15(0, 31, 0);
    sw_uv_clamp_box_rect(16, 16, 0, 1);
    EXPECT_EQ(std::vector<int>(g_uv_lim, g_uv_lim + 4), std::vector<int>({16, 0, 31, 0}));
    // Left half of texel 16 would blend towards 15, which the box excludes.
    EXPECT_EQ(texel_fetch_bilinear(16.25f, 0.5f, k_15bit, 0, 0), rgb15(31, 0, 0));
    // u 250-259 and v -3..0 each span two blocks of 256: the whole range.
    sw_uv_clamp_box_rect(250, 10, 0, -4);
    EXPECT_EQ(std::vector<int>(g_uv_lim, g_uv_lim + 4), std::vector<int>({0, 0, 255, 255}));
}

TEST_F(SwTexture_, TriangleClampBoxFollowsTheGradients) {
    const struct {
        int u[3];
        int lo, hi;
    } cases[] = {
        {{0, 0, 20}, 0, 19},   // u grows only with y: the last row is not drawn
        {{0, 20, 0}, 0, 19},   // u grows only with x: the right column is not drawn
        {{20, 0, 20}, 1, 20},  // u falls with x
        {{0, 20, 20}, 0, 20},  // grows with x and y: kept
    };
    const int x[3] = {0, 20, 0}, y[3] = {0, 0, 20}, v[3] = {0, 0, 0};
    for (const auto& c : cases) {
        sw_uv_clamp_box_triangle(x, y, c.u, v);
        EXPECT_EQ(g_uv_lim[0], c.lo) << c.u[1] << c.u[2];
        EXPECT_EQ(g_uv_lim[2], c.hi) << c.u[1] << c.u[2];
    }
}

TEST_F(SwTexture_, ClampBoxIsOnlyComputedWithTheFilterOn) {
    draw_tex_tri(k_15bit);
    EXPECT_EQ(std::vector<int>(g_uv_lim, g_uv_lim + 4), std::vector<int>({0, 0, 255, 255}));
    sw_set_texture_filter(1);
    draw_tex_tri(k_15bit);
    EXPECT_EQ(std::vector<int>(g_uv_lim, g_uv_lim + 4), std::vector<int>({0, 0, 15, 15}));
}

// Runs of texels (addresses worked out for the whole run first) give what the
// point fetch gives, at every depth, with pages and colour tables that wrap
// and with texture windows.
TEST_F(SwTexture_, RunFetchMatchesThePointFetch) {
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++) px(x, y) = static_cast<uint16_t>(next());
    struct Case {
        uint16_t texpage, clut_x, clut_y;
        uint32_t window;
    };
    const Case cases[] = {
        {15 | k_4bit, 1020, 501, 0},         {3 | 16 | k_4bit, 0, 480, 0},   {15 | k_8bit, 1000, 2, 0},
        {7 | 16 | k_8bit, 16, 300, 0x3FF},   {15 | k_15bit, 0, 0, 0},        {1 | 16 | k_15bit, 0, 0, 0},
        {2 | k_4bit, 32, 100, 1 | (3u << 10)}, {9 | k_15bit, 0, 0, 31 | (5u << 5) | (2u << 15)},
    };
    for (const Case& c : cases) {
        sw_set_texture_window(c.window);
        const SwTexture t = sw_texture_setup(c.clut_x, c.clut_y, c.texpage);
        uint32_t u[256], v[256], index[256], shift[256];
        uint16_t got[256];
        for (int i = 0; i < 256; i++) u[i] = next() & 255u, v[i] = next() & 255u;
        sw_texels_any(t, u, v, 256, index, shift, got);
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(got[i], sw_texel_any(t, u[i], v[i])) << "texpage " << c.texpage << " point " << i;
    }
}

// One modulation for a whole run gives what a per-texel modulation row of the
// same values gives, for every texel value.
TEST_F(SwTexture_, UniformModulationMatchesAModulationRow) {
    for (uint32_t m : {0u, 8u, 16u, 31u, 200u, 255u}) {
        uint32_t mr[256], mg[256], mb[256], want[256], got[256];
        uint16_t texel[256];
        for (int i = 0; i < 256; i++) mr[i] = m, mg[i] = 255u - m, mb[i] = (m * 7u) & 255u;
        for (uint32_t base = 0; base < 0x10000u; base += 256) {
            for (int i = 0; i < 256; i++) texel[i] = static_cast<uint16_t>(base + static_cast<uint32_t>(i));
            for (int raw = 0; raw < 2; raw++) {
                sw_texel_entries(texel, 256, raw, mr, mg, mb, want);
                sw_texel_entries_uniform(texel, 256, raw, mr[0], mg[0], mb[0], got);
                ASSERT_TRUE(std::equal(want, want + 256, got)) << "m " << m << " base " << base << " raw " << raw;
            }
        }
    }
}
