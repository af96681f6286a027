// GPU scenes drawn through the OpenGL backend and read back, against the
// software rasterizer's VRAM from the same start. At scale 1 the words match
// except where a case names the difference; at scales 2 and 4 the packed
// native image stays within a stated share of differing pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "gpu/gpu_render.h"
#include "gpu/sw_renderer.h"
#include "tests/video/gl_rig.h"

namespace {

using B = const GpuRendererBackend&;

// Texture pages of the start image: 4-bit at page 5 (x 320) with its CLUT at
// (0, 480), 8-bit at page 6 (x 384) with its CLUT at (0, 481), 15-bit at
// page 8 (x 512). Texel 0 is transparent; some texels carry bit 15.
constexpr uint16_t k_tp4 = 5, k_tp8 = 6 | (1 << 7), k_tp15 = 8 | (2 << 7);
constexpr uint16_t k_clut_x = 0, k_clut4_y = 480, k_clut8_y = 481;

std::vector<uint16_t> start_image() {
    std::vector<uint16_t> v(1024 * 512);
    std::mt19937 rng(27);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++) v[y * 1024 + x] = static_cast<uint16_t>((x * 3 + y * 5) & 0x7FFF);
    // Some background pixels with bit 15, for the mask check.
    for (int y = 40; y < 60; y++)
        for (int x = 150; x < 170; x++) v[y * 1024 + x] |= 0x8000;
    auto texel = [&](bool allow_zero) {
        const uint32_t r = rng();
        if (allow_zero && r % 11 == 0) return uint16_t{0};
        return static_cast<uint16_t>(((r >> 4) & 0x7FFF) | ((r % 5 == 0) ? 0x8000 : 0) | 1);
    };
    for (int y = 0; y < 256; y++)
        for (int x = 320; x < 768; x++) v[y * 1024 + x] = static_cast<uint16_t>(rng());
    for (int y = 0; y < 256; y++)
        for (int x = 512; x < 768; x++) v[y * 1024 + x] = texel(true);
    for (int i = 0; i < 16; i++) v[k_clut4_y * 1024 + i] = texel(i == 0);
    for (int i = 0; i < 256; i++) v[k_clut8_y * 1024 + i] = texel(i % 37 == 0);
    return v;
}

struct Scene {
    const char* name;
    std::function<void(B)> draw;
    int channel_tol;    // per 5-bit channel
    bool ignore_bit15;  // bit 15 of textured pixels (see why)
    int edge_px;        // pixels only one of the two drew, at scale 1
    const char* why;    // the named reason for any allowance
    int bad_px = 0;     // pixels beyond the tolerance at scale 1
    // Above scale 1 only the covered pixels compare: the colour depends on
    // the scale by design (see why).
    bool scaled_coverage_only = false;
};

// Sloped edges: GL takes each pixel's sample 1/64 pixel right of and below
// its corner (the coordinate shift), the software walk takes the corner, so a
// pixel whose corner lies on an edge can be drawn by one of them only.
constexpr const char* k_sample_point = "GL samples 1/64 pixel inside the corner the software walk samples";

void modulate_neutral(B b) { b.set_color_modulation(128, 128, 128, 0); }

const Scene k_scenes[] = {
    {"flat_triangles",
     [](B b) {
         b.draw_flat_triangle(10, 10, 100, 20, 40, 90, 0x1234);
         b.draw_flat_triangle(300, 300, 250, 380, 390, 420, 0x7C1F);
         b.draw_flat_triangle(5, 200, 5, 200, 60, 260, 0x03E0);  // degenerate: nothing
     },
     0, false, 40, k_sample_point},
    {"gouraud_triangle",
     [](B b) { b.draw_gouraud_triangle(10, 10, 0x001F, 120, 15, 0x03E0, 50, 100, 0x7C00); }, 2, false, 20,
     "GL interpolates 8-bit colours across the plane, the software walk truncates 5-bit channels on each "
     "edge and span; and the sample point"},
    {"rectangles_of_every_size_class",
     [](B b) {
         b.draw_flat_rect(10, 300, 1, 1, 0x7FFF);
         b.draw_flat_rect(20, 300, 8, 8, 0x001F);
         b.draw_flat_rect(40, 300, 16, 16, 0x03E0);
         b.draw_flat_rect(70, 300, 37, 23, 0x7C00);
         b.draw_flat_rect(0, 350, 300, 2, 0x4210);
         b.draw_flat_rect(120, 300, 0, 20, 0x7FFF);  // empty
     },
     0, false, 0, ""},
    {"fills_and_copies",
     [](B b) {
         b.fill_rect(1008, 500, 32, 16, 0x7FFF);  // wraps into four pieces
         b.fill_rect(100, 100, 50, 30, 0x1111);
         b.copy_rect(4, 6, 0, 2, 64, 32);          // overlapping, upwards
         b.copy_rect(1000, 500, 300, 200, 40, 30);  // the source wraps at both edges
         b.copy_rect(200, 200, 1010, 505, 30, 20); // the destination wraps
     },
     0, false, 0, ""},
    {"semi_transparent_flat",
     [](B b) {
         for (int m = 0; m < 4; m++) {
             b.set_semi_transparency(1, m);
             b.draw_flat_rect(10 + m * 40, 120, 30, 30, static_cast<uint16_t>(0x3DEF + m * 0x0421));
             b.draw_gouraud_triangle(10 + m * 40, 160, 0x7FFF, 40 + m * 40, 160, 0x7FFF, 10 + m * 40, 190, 0x7FFF);
         }
         b.set_semi_transparency(0, 0);
     },
     0, false, 0, ""},
    {"mask_set_and_check",
     [](B b) {
         b.set_mask_bits(1, 0);
         b.draw_flat_rect(140, 30, 20, 20, 0x1F00);
         b.set_mask_bits(0, 1);
         b.draw_flat_rect(130, 20, 60, 50, 0x00FF);  // spares both bit-15 areas
         b.set_mask_bits(0, 0);
     },
     0, false, 0, ""},
    {"textured_4_8_15_bit",
     [](B b) {
         modulate_neutral(b);
         b.draw_textured_rect(10, 380, 64, 64, 0, 0, k_clut_x, k_clut4_y, k_tp4);
         b.draw_textured_rect(90, 380, 64, 64, 10, 20, k_clut_x, k_clut8_y, k_tp8);
         b.draw_textured_rect(170, 380, 64, 64, 30, 40, 0, 0, k_tp15);
         b.draw_textured_triangle(250, 380, 0, 0, 314, 380, 64, 0, 250, 444, 0, 64, k_clut_x, k_clut8_y, k_tp8);
         b.draw_textured_rect_scaled(330, 380, 64, 64, 64, 0, 0, 64, 0, 0, k_tp15);  // mirrored
         b.draw_textured_rect(410, 380, 40, 40, 230, 240, 0, 0, k_tp15);           // wraps at 256
     },
     0, true, 0, "texels with bit 15 keep it in GL; the software rasterizer stores textured pixels without it"},
    {"textured_raw_and_window",
     [](B b) {
         b.set_color_modulation(128, 128, 128, 1);
         b.draw_textured_rect(10, 380, 64, 64, 5, 5, k_clut_x, k_clut4_y, k_tp4);
         b.set_color_modulation(128, 128, 128, 0);
         b.set_texture_window(0x3 | (0x3 << 5) | (0x1 << 10) | (0x2 << 15));
         b.draw_textured_rect(90, 380, 64, 64, 0, 0, 0, 0, k_tp15);
         b.draw_textured_rect(170, 380, 64, 64, 0, 0, k_clut_x, k_clut8_y, k_tp8);
         b.set_texture_window(0);
     },
     0, true, 0, "texels with bit 15 keep it in GL; the software rasterizer stores textured pixels without it"},
    // Each primitive meets the start image's bit-15 pixels but none of the
    // others' (their bit-15 texels would protect pixels in GL only).
    {"textured_under_the_mask_check",
     [](B b) {
         modulate_neutral(b);
         b.set_mask_bits(0, 1);
         b.draw_textured_rect(130, 20, 25, 25, 0, 0, 0, 0, k_tp15);
         b.set_semi_transparency(1, 0);
         b.draw_textured_rect(158, 45, 20, 20, 50, 50, 0, 0, k_tp15);
         b.set_semi_transparency(1, 2);
         b.draw_textured_rect(100, 50, 55, 5, 50, 50, 0, 0, k_tp15);
         b.set_semi_transparency(0, 0);
         b.set_mask_bits(0, 0);
     },
     0, true, 0, "texels with bit 15 keep it in GL; the software rasterizer stores textured pixels without it"},
    {"texture_pages_wrapping_at_the_vram_edge",
     [](B b) {
         modulate_neutral(b);
         b.draw_textured_rect(500, 300, 64, 64, 100, 10, 0, 0, 15 | (2 << 7));     // 15-bit page at x 960
         b.draw_textured_rect(600, 300, 64, 64, 0, 0, 1000, 481, 15 | (1 << 7));  // CLUT past x 1023
     },
     0, true, 0, "texels with bit 15 keep it in GL; the software rasterizer stores textured pixels without it"},
    {"textured_modulated",
     [](B b) {
         b.set_color_modulation(200, 90, 40, 0);
         b.draw_textured_rect(10, 380, 64, 64, 0, 0, 0, 0, k_tp15);
         b.draw_shaded_textured_triangle(100, 380, 0, 0, 0x808080, 164, 380, 64, 0, 0x4080FF, 100, 444, 0, 64,
                                         0xFF4020, 0, 0, k_tp15, 0);
     },
     3, true, 40,
     "shaded texels: GL interpolates the 8-bit vertex colours and modulates by colour / 128, the software "
     "walk truncates 5-bit colours and modulates by colour5 / 16; and the sample point"},
    {"bilinear_filtering",
     [](B b) {
         modulate_neutral(b);
         b.set_texture_filter(1);
         b.draw_textured_rect_scaled(10, 380, 96, 96, 0, 0, 32, 32, 0, 0, k_tp15);
         b.draw_textured_rect(120, 380, 32, 32, 100, 100, k_clut_x, k_clut8_y, k_tp8);
         b.set_texture_filter(0);
     },
     2, true, 300,
     "GL weighs the four texels in floating point, the software filter in 1/256 steps with truncation; "
     "the two place their sample points 1/64 apart; the filter's offset is 0.5 / S - 1/64, so above scale 1 "
     "the packed sample filters other texel fractions",
     0, true},
    {"perspective_and_precise_vertices",
     [](B b) {
         modulate_neutral(b);
         b.set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
         b.draw_textured_triangle(10, 380, 0, 0, 120, 380, 64, 0, 10, 490, 0, 64, 0, 0, k_tp15);
         b.set_precise_triangle(1, 200 << 16, 380 << 16, (260 << 16) + 32768, 390 << 16, 210 << 16,
                                (450 << 16) + 16384);
         b.draw_flat_triangle(200, 380, 260, 390, 210, 450, 0x03FF);
     },
     0, true, 80,
     "with a perspective weight GL interpolates u/q and 1/q at its sample point, the software walk at the "
     "pixel corner, which picks the neighbouring texel where a texel boundary runs between the two",
     200},
    {"semi_transparent_textured",
     [](B b) {
         modulate_neutral(b);
         for (int m = 0; m < 4; m++) {
             b.set_semi_transparency(1, m);
             b.draw_textured_rect(10 + m * 70, 380, 64, 64, 0, 0, 0, 0, k_tp15);
         }
         b.set_semi_transparency(0, 0);
     },
     0, true, 0,
     "blending runs on 8-bit channels of the modulated texel (8.26 per step), which can round one step "
     "differently from 5-bit integer blending"},
    {"lines",
     [](B b) {
         b.draw_line(10, 470, 200, 470, 0x7FFF);
         b.draw_line(10, 480, 10, 505, 0x001F);
         b.draw_shaded_line(220, 470, 0x001F, 300, 505, 0x7C00);
     },
     1, false, 16,
     "GL lines follow the diamond-exit rule, which leaves out the final end point and may step a diagonal "
     "one pixel differently; shaded lines interpolate 8-bit colours"},
};

struct Diff {
    int bad = 0;   // both drew, beyond the tolerance
    int edge = 0;  // one of them drew
    int edge_x = -1, edge_y = -1;
    uint16_t edge_sw = 0, edge_gl = 0;
    int first_x = -1, first_y = -1;
    uint16_t sw = 0, gl = 0;
};

Diff compare(const std::vector<uint16_t>& start, const std::vector<uint16_t>& sw, const std::vector<uint16_t>& gl,
             int tol, bool ignore_bit15) {
    Diff d;
    for (int i = 0; i < 1024 * 512; i++) {
        const uint16_t keep = ignore_bit15 ? 0x7FFF : 0xFFFF;
        const uint16_t a = sw[i] & keep, c = gl[i] & keep;
        if (a == c) continue;
        if (a == (start[i] & keep) || c == (start[i] & keep)) {
            if (d.edge++ == 0) d.edge_x = i % 1024, d.edge_y = i / 1024, d.edge_sw = a, d.edge_gl = c;
            continue;
        }
        int worst = 0;
        for (int s = 0; s < 15; s += 5) worst = std::max(worst, std::abs(((a >> s) & 31) - ((c >> s) & 31)));
        const bool bit15 = (a ^ c) & 0x8000;
        if (worst <= tol && (!bit15 || ignore_bit15)) continue;
        if (d.bad++ == 0) d.first_x = i % 1024, d.first_y = i / 1024, d.sw = a, d.gl = c;
    }
    return d;
}

std::vector<uint16_t> software_result(const Scene& s) {
    std::vector<uint16_t> v = start_image();
    sw_renderer_init(v.data());
    sw_renderer_set_scale(1);
    s.draw(SW_BACKEND);
    return v;
}

class GlScenes : public GlTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(GlScenes, MatchTheSoftwareRasterizer) {
    const auto [index, scale] = GetParam();
    const Scene& s = k_scenes[index];
    const std::vector<uint16_t> sw = software_result(s);
    vram = start_image();
    REQUIRE_GL_RENDERER(vram.data(), scale);
    s.draw(GL_BACKEND);
    std::vector<uint16_t> gl(1024 * 512);
    glb_vram_transfer_out(0, 0, 1024, 512, gl.data());
    const bool coverage_only = scale > 1 && s.scaled_coverage_only;
    const Diff d = compare(start_image(), sw, gl, coverage_only ? 31 : s.channel_tol, s.ignore_bit15);
    // Above scale 1 the packed pixel is the sample at the pixel's corner, which
    // lands on other edge pixels: up to 1% of VRAM.
    const int edge_allowed = scale == 1 ? s.edge_px : s.edge_px + 1024 * 512 / 100;
    const int bad_allowed = scale == 1 ? s.bad_px : s.bad_px + 1024 * 512 / 100;
    EXPECT_LE(d.bad, bad_allowed) << s.name << " at scale " << scale << ": first at (" << d.first_x << ", "
                                  << d.first_y << ") software 0x" << std::hex << d.sw << " GL 0x" << d.gl << std::dec
                                  << (s.why[0] ? " (allowed: " : "") << s.why << (s.why[0] ? ")" : "");
    EXPECT_LE(d.edge, edge_allowed) << s.name << " at scale " << scale << ": pixels only one renderer drew, first at ("
                                    << d.edge_x << ", " << d.edge_y << ") software 0x" << std::hex << d.edge_sw
                                    << " GL 0x" << d.edge_gl;
    EXPECT_EQ(glb_scale(), scale);
}

INSTANTIATE_TEST_SUITE_P(Scale1, GlScenes,
                         ::testing::Combine(::testing::Range(0, int(std::size(k_scenes))), ::testing::Values(1)),
                         [](const auto& info) { return std::string(k_scenes[std::get<0>(info.param)].name); });
INSTANTIATE_TEST_SUITE_P(Scaled, GlScenes,
                         ::testing::Combine(::testing::Range(0, int(std::size(k_scenes))), ::testing::Values(2, 4)),
                         [](const auto& info) {
                             return std::string(k_scenes[std::get<0>(info.param)].name) + "_x" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
