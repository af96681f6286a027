// GP0 packets through the command interpreter into the recording backend.
#include "core/frame_counters.h"
#include "gpu/gpu_ws.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/testkit/temp_dir.h"

namespace {

using Args = std::vector<double>;

// Every test starts with the drawing area open to the whole VRAM and a drawing offset of (10, 5),
// so an expected position is the packet's position plus that offset. The two parts of the offset
// differ, which makes swapped axes visible.
class Gp0Exec : public GpuCore {
protected:
    void SetUp() override {
        GpuCore::SetUp();
        // 0x7FFFF holds 1023 in its low ten bits and 511 above them, the last column and row of
        // VRAM. The log is cleared after these commands because they reach the backend too.
        gp0({0xE3000000, 0xE407FFFF, 0xE5000000 | (5u << 11) | 10u});  // whole VRAM, offset (10, 5)
        recording_clear();
    }
    static std::vector<std::string> draws() {
        // Only drawing calls are listed, so state calls such as set_semi_transparency do not have
        // to appear in each expected sequence.
        return recording_ops({"fill_rect", "copy_rect", "draw_flat_triangle", "draw_gouraud_triangle",
                              "draw_textured_triangle", "draw_shaded_textured_triangle", "draw_flat_rect",
                              "draw_textured_rect", "draw_textured_rect_scaled", "draw_line", "draw_shaded_line"});
    }
};

// Packs a vertex as two 11-bit two's complement fields: xy(-512, 0) is 0x600, which the GPU reads
// back as -512. Values outside -1024..1023 would wrap.
constexpr uint32_t xy(int x, int y) {
    return (static_cast<uint32_t>(x) & 0x7FFu) | ((static_cast<uint32_t>(y) & 0x7FFu) << 16);
}

struct PacketCase {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<std::string> ops;  // drawing calls in order
    Args last_args;                // of the last drawing call (empty: not checked)
};

TEST_F(Gp0Exec, PacketTable) {
    const uint32_t red = 0x0000FF;  // 15-bit 0x001F
    // The rows run in order on one GPU without a reset between them, so state carries over: the 7C
    // row relies on the texpage set by the 64 row. Some numbers traced: a fill at x 0x13 moves
    // down to 16 and its width 1 grows to 16; width 0x3F1 rounds up to 0x400. CLUT word 0x7FFF is
    // column 0x3F * 16 and row 0x1FF. A span from -512 to 511 is 1023 and drawn, one more is
    // dropped.
    const PacketCase cases[] = {
        {"fill rounds x down and w up to 16", {0x02000000 | red, 0x00100013, 0x00080001}, {"fill_rect"},
         {16, 16, 16, 8, 0x1F}},
        {"fill width 0x3F1 is 1024", {0x02000000, 0x00000000, 0x000103F1}, {"fill_rect"}, {0, 0, 1024, 1, 0}},
        {"fill width 0 stays 0", {0x02000000, 0x00000000, 0x00010000}, {"fill_rect"}, {0, 0, 0, 1, 0}},
        {"rect 60 width and height", {0x60000000 | red, xy(3, 4), 0x00070006}, {"draw_flat_rect"},
         {13, 9, 6, 7, 0x1F}},
        {"rect 60 width bit 10 -> 1023, height 0 drops", {0x60000000, xy(0, 0), 0x00000400}, {}, {}},
        {"rect 60 height above 0x1FFFFFF -> 511", {0x60000000, xy(0, 0), 0x02000010}, {"draw_flat_rect"},
         {10, 5, 16, 511, 0}},
        {"rect 68 is 1x1", {0x68000000 | red, xy(1, 2)}, {"draw_flat_rect"}, {11, 7, 1, 1, 0x1F}},
        {"rect 70 is 8x8", {0x70000000, xy(1, 2)}, {"draw_flat_rect"}, {11, 7, 8, 8, 0}},
        {"rect 78 is 16x16", {0x78000000, xy(1, 2)}, {"draw_flat_rect"}, {11, 7, 16, 16, 0}},
        {"textured rect 64 uses the state texpage and clut",
         {0xE1000000 | 0x1A5, 0x64808080, xy(0, 0), 0x7FFF'3412, 0x00200010},
         {"draw_textured_rect"},
         {10, 5, 16, 32, 0x12, 0x34, 0x3F * 16, 0x1FF, 0x1A5}},
        {"textured rect 7C is 16x16", {0x7C808080, xy(0, 0), 0x0000'0201}, {"draw_textured_rect"},
         {10, 5, 16, 16, 1, 2, 0, 0, 0x1A5}},  // texpage of the case before
        {"flat triangle span 1023 drawn", {0x20000000, xy(-512, 0), xy(511, 0), xy(0, 9)}, {"draw_flat_triangle"},
         {-502, 5, 521, 5, 10, 14, 0}},
        {"flat triangle span 1024 dropped", {0x20000000, xy(-512, 0), xy(512, 0), xy(0, 9)}, {}, {}},
        {"gouraud triangle passes 15-bit colours",
         {0x300000FF, xy(0, 0), 0x00FF00, xy(8, 0), 0xFF0000, xy(0, 8)},
         {"draw_gouraud_triangle"},
         {10, 5, 0x1F, 18, 5, 0x3E0, 10, 13, 0x7C00}},
        {"shaded textured triangle passes 24-bit colours and raw",
         {0x35123456, xy(0, 0), 0x00000000, 0x00ABCDEF, xy(8, 0), 0x00000000, 0x00010203, xy(0, 8), 0},
         {"draw_shaded_textured_triangle"},
         {10, 5, 0, 0, 0x123456, 18, 5, 0, 0, 0xABCDEF, 10, 13, 0, 0, 0x010203, 0, 0, 0, 1}},
        {"line with offset", {0x40000000 | red, xy(0, 0), xy(5, 3)}, {"draw_line"}, {10, 5, 15, 8, 0x1F}},
        {"line over 1023 wide dropped", {0x40000000, xy(-512, 0), xy(512, 0)}, {}, {}},
        {"shaded line", {0x500000FF, xy(0, 0), 0x00FF00, xy(4, 4)}, {"draw_shaded_line"},
         {10, 5, 0x1F, 14, 9, 0x3E0}},
        {"copy size 0 is 1024 x 512", {0x80000000, 0x00020001, 0x00040003, 0}, {"copy_rect"}, {1, 2, 3, 4, 1024, 512}},
    };
    for (const PacketCase& c : cases) {
        recording_clear();
        // A row has to contain complete packets, since a word missing here would be taken from the
        // next row.
        for (uint32_t w : c.words) gpu_write_gp0(w);
        EXPECT_EQ(draws(), c.ops) << c.name;
        // A row that draws nothing has no last call to look up, and back() on its empty list would
        // be undefined.
        if (c.last_args.empty() || c.ops.empty()) continue;
        const RecordedCall* call = recording_last(c.ops.back().c_str());
        ASSERT_NE(call, nullptr) << c.name;
        EXPECT_EQ(call->args, c.last_args) << c.name;
    }
}

// Display 320 x 240 (GP1(08) resolution 320 with the reset ranges).
class Gp0Quad : public Gp0Exec {
protected:
    void SetUp() override {
        Gp0Exec::SetUp();
        // The full-display test needs a known display size to compare its quad with.
        gpu_write_gp1(0x08000001);
    }
    // The points go out in packet order, which matters: the first three form one triangle, and the
    // second, third and fourth the other.
    static void mono_quad(uint32_t cmd, std::initializer_list<std::pair<int, int>> pts) {
        gpu_write_gp0(cmd);
        for (auto [x, y] : pts) gpu_write_gp0(xy(x, y));
    }
    static void tex_quad(std::initializer_list<std::pair<int, int>> pts, std::initializer_list<int> us,
                         std::initializer_list<int> vs) {
        gpu_write_gp0(0x2C808080);
        auto p = pts.begin();
        auto u = us.begin();
        auto v = vs.begin();
        // The three lists are walked in step with the points, so each must have four entries. Only
        // the first two vertices carry an attribute: 0x41 is CLUT column 1 * 16 and row 1, and
        // 0x85 is texpage column 5 with colour mode 1.
        for (int i = 0; i < 4; i++, ++p, ++u, ++v) {
            gpu_write_gp0(xy(p->first, p->second));
            const uint32_t attr = i == 0 ? 0x0041u : i == 1 ? 0x0085u : 0u;  // CLUT (16, 1); texpage 0x85
            gpu_write_gp0((attr << 16) | static_cast<uint32_t>(*u) | (static_cast<uint32_t>(*v) << 8));
        }
    }
};

TEST_F(Gp0Quad, FullDisplayQuadIsOneRectEvenWhenOpaque) {
    // The corners come as top left, top right, bottom left, bottom right and span exactly 320 x
    // 240, so even an opaque quad becomes one rectangle.
    mono_quad(0x28000000, {{0, 0}, {320, 0}, {0, 240}, {320, 240}});
    EXPECT_EQ(draws(), std::vector<std::string>{"draw_flat_rect"});
    EXPECT_EQ(recording_last("draw_flat_rect")->args, (Args{10, 5, 320, 240, 0}));
}

TEST_F(Gp0Quad, OtherCornerOrderIsTwoTrianglesUnlessBlended) {
    // The same rectangle with its second and third corners swapped. Opaque, it stays two
    // triangles; with the blend bit (0x2A) it is recognised in this order as well.
    mono_quad(0x28000000, {{0, 0}, {0, 240}, {320, 0}, {320, 240}});
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_flat_triangle", "draw_flat_triangle"}));
    EXPECT_EQ(recording_log().back().args, (Args{330, 5, 10, 245, 330, 245, 0}));  // p2, p1, p3
    recording_clear();
    mono_quad(0x2A000000, {{0, 0}, {0, 240}, {320, 0}, {320, 240}});
    EXPECT_EQ(draws(), std::vector<std::string>{"draw_flat_rect"});
    EXPECT_EQ(recording_last("draw_flat_rect")->args, (Args{10, 5, 320, 240, 0}));
    recording_clear();
    // The bounding box is 20 x 30, but no point lies at (0, 30), so a rectangle would cover more
    // than the quad does.
    mono_quad(0x2A000000, {{0, 0}, {0, 0}, {20, 0}, {20, 30}});  // two points share a corner
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_flat_triangle", "draw_flat_triangle"}));
}

TEST_F(Gp0Quad, OversizedTriangleOfAQuadIsSkippedAlone) {
    // Triangle A (p0, p1, p2) spans 1100 in X, triangle B (p2, p1, p3) 600.
    mono_quad(0x28000000, {{-600, 0}, {0, 0}, {500, 10}, {0, 20}});
    EXPECT_EQ(draws(), std::vector<std::string>{"draw_flat_triangle"});
    // The size limit is applied to each half separately, so the surviving half is drawn with its
    // own three corners: p2 at (510, 15), p1 at (10, 5) and p3 at (10, 25).
    EXPECT_EQ(recording_last("draw_flat_triangle")->args, (Args{510, 15, 10, 5, 10, 25, 0}));
}

TEST_F(Gp0Quad, SpriteLikeTexturedQuadIsOneRect) {
    // The texture coordinates span 16 x 16 like the quad itself and run in the same direction, so
    // a plain unscaled rectangle gives the same picture.
    tex_quad({{10, 10}, {26, 10}, {10, 26}, {26, 26}}, {0, 16, 0, 16}, {0, 0, 16, 16});
    EXPECT_EQ(draws(), std::vector<std::string>{"draw_textured_rect"});
    EXPECT_EQ(recording_last("draw_textured_rect")->args, (Args{20, 15, 16, 16, 0, 0, 16, 1, 0x85}));
    EXPECT_EQ(recording_last("set_color_modulation")->args, (Args{0x80, 0x80, 0x80, 0}));
    // The packet's texpage also replaces the current one, which later textured rectangles take
    // over.
    EXPECT_EQ(texpage_x, 5);
    EXPECT_EQ(texpage_colors, 1);
}

TEST_F(Gp0Quad, MirroredOrScaledSpriteIsAScaledRect) {
    // u runs from 16 down to 0, so the call needs both texture corners, (16, 0) and (0, 16), to
    // express the mirroring.
    tex_quad({{10, 10}, {26, 10}, {10, 26}, {26, 26}}, {16, 0, 16, 0}, {0, 0, 16, 16});
    EXPECT_EQ(draws(), std::vector<std::string>{"draw_textured_rect_scaled"});
    EXPECT_EQ(recording_last("draw_textured_rect_scaled")->args, (Args{20, 15, 16, 16, 16, 0, 0, 16, 16, 1, 0x85}));
    recording_clear();
    tex_quad({{10, 10}, {42, 10}, {10, 26}, {42, 26}}, {0, 16, 0, 16}, {0, 0, 16, 16});  // twice as wide
    EXPECT_EQ(recording_last("draw_textured_rect_scaled")->args, (Args{20, 15, 32, 16, 0, 0, 16, 16, 16, 1, 0x85}));
    recording_clear();
    // The second corner lies two rows below the first, so the top edge is not level and no
    // rectangle fits.
    tex_quad({{10, 10}, {26, 12}, {10, 26}, {26, 26}}, {0, 16, 0, 16}, {0, 0, 16, 16});  // not upright
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_textured_triangle", "draw_textured_triangle"}));
}

TEST_F(Gp0Exec, TexturedTriangleDroppedForSizeStillSetsTexpage) {
    // The triangle is 1200 wide and dropped, but its texpage word 0x1E7 must still take effect:
    // column 7, bit 4 clear for row 0, then 3 in bits 5-6 for blending and 3 in bits 7-8 for
    // colours.
    gp0({0x24000000, xy(-600, 0), 0, xy(600, 0), 0x01E7u << 16, xy(0, 5), 0});
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(texpage_x, 7);
    EXPECT_EQ(texpage_y, 0);
    EXPECT_EQ(semi_transparency, 3);
    EXPECT_EQ(texpage_colors, 3);
}

TEST_F(Gp0Exec, DrawAreaRejectionIsInclusiveForPolygonsHalfOpenForRects) {
    // The area is columns 100 to 200 and rows 20 to 50, and the offset goes back to zero so that
    // packet coordinates are VRAM coordinates.
    gp0({0xE3000000 | (20u << 10) | 100u, 0xE4000000 | (50u << 10) | 200u, 0xE5000000});
    recording_clear();
    gp0({0x20000000, xy(90, 30), xy(99, 30), xy(95, 40)});  // max x 99 < left 100
    gp0({0x20000000, xy(90, 30), xy(100, 30), xy(95, 40)});  // touches column 100
    EXPECT_EQ(draws(), std::vector<std::string>{"draw_flat_triangle"});
    recording_clear();
    // A rectangle's right edge is exclusive: 90 + 10 = 100 still lies outside, while width 11
    // covers column 100. The same holds for rows, where 19 + 1 = 20 is outside.
    gp0({0x60000000, xy(90, 30), 0x0001000A});  // columns 90..99
    gp0({0x60000000, xy(90, 19), 0x0001000B});  // row 19 only
    gp0({0x60000000, xy(201, 30), 0x00010001});
    EXPECT_TRUE(draws().empty());
    gp0({0x60000000, xy(90, 30), 0x0001000B});  // reaches column 100
    EXPECT_EQ(draws(), std::vector<std::string>{"draw_flat_rect"});
    recording_clear();
    // 16x16 monochrome and 1x1 textured rectangles have no early test.
    gp0({0x78000000, xy(500, 400)});
    gp0({0x6C808080, xy(500, 400), 0});
    gp0({0x70000000, xy(500, 400)});
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_flat_rect", "draw_textured_rect"}));
}

TEST_F(Gp0Exec, EnvironmentCommands) {
    g_doff_cnt_this = 0;
    // Minimum and maximum start at the opposite extremes, so the first offset replaces both. The
    // three commands set Y to 5, -1 and 0, giving -1 and 5; the X of -1024 does not enter the
    // range.
    g_doff_min_this = 0x7FFFFFFF;
    g_doff_max_this = -0x7FFFFFFF;
    gp0({0xE5000000 | (5u << 11), 0xE5FFFFFF});
    EXPECT_EQ(draw_offset_x, -1);
    EXPECT_EQ(draw_offset_y, -1);
    EXPECT_EQ(recording_last("set_draw_offset")->args, (Args{-1, -1}));
    gp0({0xE5000400});
    EXPECT_EQ(draw_offset_x, -1024);
    EXPECT_EQ(draw_offset_y, 0);
    EXPECT_EQ(g_doff_cnt_this, 3);
    EXPECT_EQ(g_doff_min_this, -1);
    EXPECT_EQ(g_doff_max_this, 5);

    // Each edge is read as ten bits, so top can be 1023. The backend gets all four edges, with
    // right and bottom still those of the fixture.
    gp0({0xE30FFFFF});
    EXPECT_EQ(draw_area_left, 1023);
    EXPECT_EQ(draw_area_top, 1023);
    EXPECT_EQ(recording_last("set_draw_area")->args, (Args{1023, 1023, 1023, 511}));

    gp0({0xE1FFFFFF});
    EXPECT_EQ(texpage_x, 15);
    EXPECT_EQ(texpage_y, 1);
    EXPECT_EQ(semi_transparency, 3);
    EXPECT_EQ(texpage_colors, 3);
    EXPECT_EQ(dither_enabled, 1);
    EXPECT_EQ(draw_to_display, 1);
    EXPECT_EQ(texture_disable, 1);

    // The texture window keeps the low 20 bits. In 0xE6 bit 0 is the set flag and bit 1 the check
    // flag, so the value 2 turns on checking alone.
    gp0({0xE2FFFFFF, 0xE6000002});
    EXPECT_EQ(texture_window_value, 0xFFFFF);
    EXPECT_EQ(recording_last("set_texture_window")->args, (Args{0xFFFFF}));
    EXPECT_EQ(set_mask_bit, 0);
    EXPECT_EQ(check_mask_bit, 1);
    EXPECT_EQ(recording_last("set_mask_bits")->args, (Args{0, 1}));
}

TEST_F(Gp0Exec, DoNothingCommandsOnlyCount) {
    const uint64_t nop = gp0_nop_count, env = gp0_env_count, draw = gp0_draw_count;
    // None of these reaches the backend. Each raises its own opcode counter, but only two of the
    // eight count as nop, and the 0xE0, 0xE7 and 0xEF codes do not count as environment commands.
    for (uint32_t cmd : {0x00u, 0x01u, 0x03u, 0x1Eu, 0xE0u, 0xE7u, 0xEFu, 0xFFu}) {
        const uint32_t before = gp0_opcode_count[cmd];
        gpu_write_gp0((cmd << 24) | 0x123456u);
        EXPECT_EQ(gp0_opcode_count[cmd], before + 1) << cmd;
    }
    EXPECT_TRUE(recording_log().empty());
    EXPECT_EQ(gp0_nop_count, nop + 2);
    EXPECT_EQ(gp0_env_count, env);
    EXPECT_EQ(gp0_draw_count, draw);
    const uint64_t fill = gp0_fill_count, copy = gp0_copy_count;
    // Four packets in a row: a fill of three words, a copy of four, a flat triangle of four and
    // one mask command. The triangle has no area and still counts as a draw.
    gp0({0x02000000, 0, 0, 0x80000000, 0, 0, 0x00010001, 0x20000000, 0, 0, 0, 0xE6000000});
    EXPECT_EQ(gp0_fill_count, fill + 1);
    EXPECT_EQ(gp0_copy_count, copy + 1);
    EXPECT_EQ(gp0_draw_count, draw + 1);
    EXPECT_EQ(gp0_env_count, env + 1);
}

TEST_F(Gp0Exec, ShadedPolygonsMarkTheFramesThreeDPhase) {
    s_frame_count = 7;
    // A flat triangle leaves the phase flag at 0 and the shaded one below sets it. In the next
    // frame the first word clears it again, even a command that does nothing.
    gp0({0x20000000, 0, 0, 0});
    EXPECT_EQ(s_bg_phase_frame, 7);
    EXPECT_EQ(s_bg_phase_over, 0);
    gp0({0x30000000, 0, 0, 0, 0, 0});
    EXPECT_EQ(s_bg_phase_over, 1);
    s_frame_count = 8;
    gp0({0x00000000});
    EXPECT_EQ(s_bg_phase_over, 0);
    // The frame counter is a global, so it goes back to 0 for the tests that follow.
    s_frame_count = 0;
}

TEST_F(Gp0Exec, TransfersStartWithFullSizeForZero) {
    gp0({0xA0000000, 0x01FF03FF, 0x00000000});
    EXPECT_EQ(gp0_state, GP0_CPU_TO_VRAM);
    EXPECT_EQ(vram_write_x, 1023);
    EXPECT_EQ(vram_write_y, 511);
    EXPECT_EQ(vram_write_w, 1024);
    EXPECT_EQ(vram_write_h, 512);
    EXPECT_EQ(vram_write_remaining, 1024 * 512 / 2);
    // The upload above still waits for 262144 words; without this reset the next command would be
    // taken as pixels.
    gpu_write_gp1(0x01000000);
    gp0({0xC0000000, 0x00020001, 0x00030003});
    EXPECT_EQ(vram_read_active, 1);
    EXPECT_EQ(vram_read_w, 3);
    EXPECT_EQ(vram_read_h, 3);
    EXPECT_EQ(vram_read_x, 1);
    EXPECT_EQ(vram_read_y, 2);
}

TEST_F(Gp0Exec, PreciseAndPerspectiveLatchesAreClearedBeforeEachTriangle) {
    gp0({0x24808080, xy(0, 0), 0, xy(8, 0), 0, xy(0, 8), 0});
    // The latches are emptied ahead of the drawing call, so values left by an earlier triangle
    // cannot shape this one.
    EXPECT_EQ(recording_ops({"set_perspective_triangle", "set_precise_triangle", "draw_textured_triangle"}),
              (std::vector<std::string>{"set_perspective_triangle", "set_precise_triangle",
                                        "set_perspective_triangle", "draw_textured_triangle"}));
    EXPECT_EQ(recording_last("set_precise_triangle")->args[0], 0);
    EXPECT_EQ(recording_last("set_perspective_triangle")->args[0], 0);
}

TEST_F(Gp0Exec, UnimplementedCommandStops) {
    TempDir tmp(true);
    // 0x1F has a word count of 1, so it is collected and run before it stops the program. That is
    // why the message says unimplemented, where 0xF5 with its count of 0 is unknown.
    EXPECT_EXIT(gpu_write_gp0(0x1F000000), ::testing::ExitedWithCode(1),
                "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)");
}

}  // namespace

TEST_F(Gp0Exec, ShadedQuadCaptureStoresFinalPointsWhileArmed) {
    sq_cap_armed = 1;
    sq_cap_count = 0;
    // The capture holds points after the offset, so (4, 4) is stored as (14, 9), and colours
    // without their top byte, so 0xFF000004 is stored as 4.
    gp0({0x38000001, xy(0, 0), 0x000002, xy(4, 0), 0x000003, xy(0, 4), 0xFF000004, xy(4, 4)});
    ASSERT_EQ(sq_cap_count, 1);
    EXPECT_EQ(sq_cap_buf[0].x[3], 14);
    EXPECT_EQ(sq_cap_buf[0].y[3], 9);
    EXPECT_EQ(sq_cap_buf[0].color[0], 1u);
    EXPECT_EQ(sq_cap_buf[0].color[3], 4u);
    sq_cap_armed = 0;
}

TEST_F(Gp0Exec, NativeWideFillOfADisplayBufferClearsItsWideSurface) {
    // The display starts at column 320, so a fill of 320 x 240 at that column covers the shown
    // buffer.
    gpu_write_gp1(0x05000000 | 320u);
    gp0({0x02000000, 0x00000140, 0x00F00140});
    EXPECT_EQ(recording_count("wide_clear"), 0u);  // widescreen off
    ws_mode = 2;
    ws_full_2d = 1;  // the native-4:3 gate lets every frame through
    // Both fills have the same size, but the second starts at column 256 rather than at the
    // display's start, so only the red one clears a wide surface.
    gp0({0x020000FF, 0x00000140, 0x00F00140, 0x02000000, 0x00000100, 0x00F00140});
    ws_mode = 0;
    ws_full_2d = 0;
    EXPECT_EQ(recording_count("wide_clear"), 1u);
    EXPECT_EQ(recording_last("wide_clear")->args, (Args{320, 0, 240, 0x1F}));
}

// A small display list through the real software backend.
TEST(Gp0Software, DisplayListDrawsIntoVram) {
    // A null table selects the software renderer, and it has to be chosen before gpu_init sets the
    // GPU up on it.
    gr_use_table(nullptr);
    gpu_init();
    // The order matters: the mask command comes after the line, so only the blue rectangle gets
    // bit 15. The fill ignores the drawing offset and starts at (0, 0), while the later shapes are
    // moved by (1, 2).
    const uint32_t words[] = {
        0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000 | (2u << 11) | 1u,  // offset (1, 2)
        0x020000F8, 0x00000000, 0x00040010,                                          // fill 16 x 4 red
        0x6000F800, xy(3, 0), 0x00010002,                                            // rect at (4, 2) green
        0x4200F800 | 0xF8, xy(10, 0), xy(12, 0),                                     // semi line (11..13, 2)
        0xE6000001,                                                                  // set mask
        0x70F80000, xy(20, 0),                                                       // 8x8 blue at (21, 2)
    };
    for (uint32_t w : words) gpu_write_gp0(w);
    const uint16_t* v = gpu_get_vram();
    auto at = [&](int x, int y) { return v[y * 1024 + x]; };
    EXPECT_EQ(at(0, 0), 0x001F);
    EXPECT_EQ(at(15, 3), 0x001F);
    EXPECT_EQ(at(16, 0), 0);
    EXPECT_EQ(at(4, 2), 0x03E0);
    EXPECT_EQ(at(5, 2), 0x03E0);
    EXPECT_EQ(at(6, 2), 0x001F);
    // The line averages with the red fill beneath it: red stays 31 and green becomes 15, and 15 <<
    // 5 | 31 is 0x1FF. Both end points, 11 and 13, are drawn.
    EXPECT_EQ(at(11, 2), 0x01FF);  // red (31 + 31) / 2, green (0 + 31) / 2
    EXPECT_EQ(at(13, 2), 0x01FF);
    EXPECT_EQ(at(14, 2), 0x001F);
    EXPECT_EQ(at(21, 2), 0x8000 | 0x7C00);
    EXPECT_EQ(at(28, 9), 0x8000 | 0x7C00);
    // Eight columns from 21 end at 28, so column 29 must be untouched.
    EXPECT_EQ(at(29, 9), 0);
}
