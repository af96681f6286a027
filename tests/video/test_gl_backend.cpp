// The OpenGL backend's own rules: context failure, coherence of the two VRAM
// copies, the upload queue, 24-bit movie frames, batching and the readers.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/sw_renderer.h"
#include "tests/video/gl_rig.h"
#include "video/gl_internal.h"
#include "video/gl_textured.h"

namespace {

// Events of one kind recorded since `from`, oldest first.
std::vector<GlCoherenceEvent> events_since(uint64_t from, int kind) {
    std::vector<GlCoherenceEvent> out;
    GlCoherenceEvent e;
    // An event can drop out of the log between being recorded and being read. The getter then
    // returns 0 and the event is passed over, so the result may hold fewer events than were
    // recorded.
    for (uint64_t s = from; s < gl_renderer_coh_total(); s++)
        if (gl_renderer_coh_get(s, &e) && e.kind == kind) out.push_back(e);
    return out;
}

// The corners are inclusive, so one pixel has x1 == x2. The defaulted comparison is what lets
// EXPECT_EQ compare two boxes.
struct Box {
    int x1, y1, x2, y2;
    bool operator==(const Box&) const = default;
};
Box box_of(const GlCoherenceEvent& e) { return Box{e.x1, e.y1, e.x2, e.y2}; }

std::array<int, 5> pending() {
    // The first value is the number of queued boxes, and the other four are the inclusive corners
    // x1, y1, x2, y2 as the tests below read them.
    std::array<int, 5> p{};
    gl_renderer_diag(nullptr, p.data(), nullptr);
    return p;
}

uint16_t peek(int x, int y) {
    // Reads the GPU copy directly, without going through the backend's vram_read. A refused peek
    // fails the test and yields 0.
    uint16_t w = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &w), 1);
    return w;
}

using GlBackend = GlTest;

TEST_F(GlBackend, AMissingEntryPointLeavesNoContextAndTheSoftwareRendererDraws) {
    if (!gl_rig_window()) {
        if (gl_rig_ci()) FAIL() << "no X display for OpenGL";
        GTEST_SKIP() << "no X display";
    }
    // The backend gets the test's array before the context is tried, so the draws at the end land
    // where the test can index them.
    glb_init(vram.data());
    gl_api_hide_for_test("glBindFragDataLocationIndexed");
    testing::internal::CaptureStdout();
    const int ok = gl_renderer_init_context(gl_rig_window());
    const std::string log = testing::internal::GetCapturedStdout();
    // The entry point is restored before the first expectation, because the hiding would otherwise
    // last into later tests of this process.
    gl_api_hide_for_test(nullptr);
    EXPECT_EQ(ok, 0);
    EXPECT_NE(log.find("vandrel: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(gl_renderer_active(), 0);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr) << "the failed context is deleted";
    GL_BACKEND.draw_flat_rect(10, 10, 4, 4, 0x1234);
    GL_BACKEND.fill_rect(20, 20, 2, 2, 0x7C00);
    EXPECT_EQ(vram[10 * 1024 + 10], 0x1234);
    EXPECT_EQ(GL_BACKEND.vram_read(21, 21), 0x7C00);
}

TEST_F(GlBackend, ReadsAfterGlDrawingSeeItAndCpuAuthorityNeverReadsBack) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    uint64_t from = gl_renderer_coh_total();
    GL_BACKEND.fill_rect(100, 100, 8, 8, 0x7C1F);
    // This has to be checked before the vram_read below, since that read brings the GL drawing
    // into the CPU copy.
    EXPECT_EQ(vram[100 * 1024 + 100], 0) << "GL drew only the GPU copy";
    EXPECT_EQ(GL_BACKEND.vram_read(101, 101), 0x7C1F);
    EXPECT_EQ(events_since(from, GL_COH_ENSURE).size(), 1u);
    GL_BACKEND.draw_flat_rect(200, 200, 4, 4, 0x03E0);
    uint16_t out[4];
    GL_BACKEND.vram_transfer_out(200, 200, 2, 2, out);
    EXPECT_EQ(out[3], 0x03E0) << "VRAM-to-CPU transfers read back too";

    gl_renderer_set_cpu_auth_dual(1);
    // The count starts afresh here because the reads above have already recorded read-backs of
    // their own.
    from = gl_renderer_coh_total();
    GL_BACKEND.fill_rect(300, 100, 8, 8, 0x001F);
    GL_BACKEND.draw_flat_rect(300, 120, 8, 8, 0x0123);
    EXPECT_EQ(GL_BACKEND.vram_read(301, 101), 0x001F);
    EXPECT_EQ(GL_BACKEND.vram_read(301, 121), 0x0123);
    EXPECT_TRUE(events_since(from, GL_COH_ENSURE).empty());
    EXPECT_EQ(peek(301, 121), 0x0123) << "GL still draws for presentation";
}

TEST_F(GlBackend, TexturedDrawsSeeCpuUploadsAndEarlierGlDrawing) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    // The value is 0x108: the low four bits count columns of 64 words (8 * 64 = 512), and the 2 in
    // bits 7 and 8 selects 15-bit texels.
    const uint16_t tp15 = 8 | (2 << 7);  // 15-bit page at x 512
    GL_BACKEND.set_color_modulation(128, 128, 128, 0);
    GL_BACKEND.draw_flat_rect(512, 0, 32, 32, 0x1111);
    uint16_t block[16 * 16];
    // The words run from 0x0400 to 0x04FF, so each texel can be told apart, and none is 0, which a
    // textured draw would leave out as transparent.
    for (int i = 0; i < 256; i++) block[i] = static_cast<uint16_t>(0x0400 + i);
    // The upload covers only the top left 16 x 16 of the 32 x 32 GL rectangle. The draw below
    // therefore samples both: pixel (115, 315) is texel (15, 15), block[255], while (116, 316) is
    // texel (16, 16), just past the upload.
    GL_BACKEND.vram_transfer_in(512, 0, 16, 16, block);
    GL_BACKEND.draw_textured_rect(100, 300, 32, 32, 0, 0, 0, 0, tp15);
    EXPECT_EQ(peek(100, 300), 0x0400);
    EXPECT_EQ(peek(115, 315), 0x0400 + 255);
    EXPECT_EQ(peek(116, 316), 0x1111) << "outside the upload the GL drawing is sampled";

    // Drawing into the page in the same frame forces a pack before sampling.
    const uint64_t from = gl_renderer_coh_total();
    GL_BACKEND.draw_flat_rect(600, 0, 8, 8, 0x2222);
    // Texel column 88 of the page is VRAM column 512 + 88 = 600, the rectangle drawn one line
    // earlier.
    GL_BACKEND.draw_textured_rect(200, 300, 8, 8, 88, 0, 0, 0, tp15);
    EXPECT_EQ(events_since(from, GL_COH_PACK).size(), 1u);
    EXPECT_EQ(peek(203, 303), 0x2222);
}

TEST_F(GlBackend, TheUploadQueueMergesAndFlushesWhenFull) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    // Left in the queue, the box of the whole VRAM would contain every box added below, and the
    // count would stay at 1.
    gl_renderer_flush_cpu_uploads();  // the whole VRAM queued at start
    up_add(0, 0, 9, 9);
    // Columns 0 to 9 and 10 to 19 touch without overlapping, and that is enough to merge them.
    up_add(10, 0, 19, 9);
    EXPECT_EQ(pending(), (std::array<int, 5>{1, 0, 0, 19, 9}));
    // A box inside a queued one changes nothing, while the next one adjoins the lower edge and
    // extends y2 from 9 to 12.
    up_add(5, 5, 6, 6);
    up_add(0, 10, 19, 12);
    EXPECT_EQ(pending(), (std::array<int, 5>{1, 0, 0, 19, 12}));
    gl_renderer_flush_cpu_uploads();
    // Each box is 6 columns wide and starts 30 after the last, so the gaps keep them from merging
    // and they fill all 16 places. The next box flushes these 16 and is then queued alone.
    for (int i = 0; i < 16; i++) up_add(i * 30, 100, i * 30 + 5, 105);
    EXPECT_EQ(pending()[0], 16);
    uint64_t from = gl_renderer_coh_total();
    up_add(700, 300, 701, 301);
    EXPECT_EQ(pending(), (std::array<int, 5>{1, 700, 300, 701, 301}));
    EXPECT_EQ(events_since(from, GL_COH_FLUSH).size(), 16u);

    gl_renderer_flush_cpu_uploads();
    from = gl_renderer_coh_total();
    // The transfer wraps at both VRAM edges. Of 64 columns from 1000, 24 fit and 40 go on at
    // column 0; of 64 rows from 500, 12 fit and 52 go on at row 0. That makes four boxes.
    up_add_transfer(1000, 500, 64, 64);
    gl_renderer_flush_cpu_uploads();
    const std::vector<GlCoherenceEvent> f = events_since(from, GL_COH_FLUSH);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(box_of(f[0]), (Box{1000, 500, 1023, 511}));
    EXPECT_EQ(box_of(f[1]), (Box{0, 500, 39, 511}));
    EXPECT_EQ(box_of(f[2]), (Box{1000, 0, 1023, 51}));
    EXPECT_EQ(box_of(f[3]), (Box{0, 0, 39, 51}));
}

TEST_F(GlBackend, MovieFramesIntoThe24BitBandStayOutOfTheGpuCopy) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    GL_BACKEND.fill_rect(0, 300, 16, 16, 0x1234);  // GL drawing the CPU copy lacks
    gpu_write_gp1(0x00000000);
    gpu_write_gp1(0x05000000);                                // display at (0, 0)
    // The horizontal range runs from 608 to 3168, which is 2560 clocks, or 320 dots at 8 clocks
    // each.
    gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260u);      // 320 dots
    gpu_write_gp1(0x07000000 | (256u << 10) | 16u);           // 240 lines
    gpu_write_gp1(0x08000000 | 0x10 | 0x01);                  // 320 wide, 24-bit
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    ASSERT_TRUE(d.depth24 && d.width == 320 && d.height == 240) << d.width << " x " << d.height;
    sw_renderer_init(vram.data());  // the GPU's reset pointed the rasterizer at its own VRAM
    // Emptying the queue first means that a box found after the transfer can only come from the
    // movie frame.
    gl_renderer_flush_cpu_uploads();
    std::vector<uint16_t> frame(320 * 240, 0x7FFF);
    GL_BACKEND.vram_transfer_in(0, 0, 320, 240, frame.data());
    EXPECT_EQ(pending()[0], 0) << "the movie frame is not queued";
    EXPECT_EQ(vram[0], 0x7FFF) << "the CPU copy has it (the read-back on entering 24-bit mode came first)";
    EXPECT_EQ(vram[300 * 1024], 0x1234) << "and the GL drawing";
    EXPECT_EQ(peek(10, 10), 0) << "the GPU copy does not";
    // This fill lies outside the movie frame and makes the GPU copy newer, so the next read has to
    // bring GL drawing back while the CPU copy alone holds the frame.
    GL_BACKEND.fill_rect(600, 300, 4, 4, 0x001F);
    EXPECT_EQ(GL_BACKEND.vram_read(601, 301), 0x001F);
    EXPECT_EQ(vram[100 * 1024 + 100], 0x7FFF) << "reading GL drawing back keeps the movie frame";
    GL_BACKEND.vram_transfer_in(0, 0, 16, 16, frame.data());
    EXPECT_EQ(pending(), (std::array<int, 5>{1, 0, 0, 15, 15})) << "a small transfer is uploaded";
    gpu_write_gp1(0x08000000 | 0x01);  // back to 15-bit
    GL_BACKEND.vram_write(500, 500, 1);
    EXPECT_EQ(peek(400, 10), 0) << "the band is cleared in the GPU copy on leaving 24-bit mode";
}

TEST_F(GlBackend, BatchesSplitOnKeyChangesAndCapacity) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    GL_BACKEND.set_semi_transparency(1, 0);
    GL_BACKEND.draw_gouraud_triangle(0, 0, 1, 10, 0, 2, 0, 10, 3);
    GL_BACKEND.draw_gouraud_triangle(0, 20, 1, 10, 20, 2, 0, 30, 3);
    EXPECT_EQ(gl_flat_batch_vertices(), 6) << "same mode and mask-set: one batch";
    GL_BACKEND.set_semi_transparency(1, 1);
    GL_BACKEND.draw_gouraud_triangle(0, 40, 1, 10, 40, 2, 0, 50, 3);
    EXPECT_EQ(gl_flat_batch_vertices(), 3) << "another mode starts a batch";
    GL_BACKEND.set_semi_transparency(0, 0);

    uint64_t before[8], after[8];
    gl_renderer_batch_diag(before);
    GL_BACKEND.draw_textured_triangle(0, 100, 0, 0, 10, 100, 10, 0, 0, 110, 0, 10, 0, 480, 5);
    // This triangle uses page 6 with 8-bit texels and the CLUT at (16, 481), against page 5 with
    // 4-bit texels and (0, 480) above.
    GL_BACKEND.draw_textured_triangle(20, 100, 0, 0, 30, 100, 10, 0, 20, 110, 0, 10, 16, 481, 6 | (1 << 7));
    EXPECT_EQ(gl_tex_batch_vertices(), 6) << "other pages and CLUTs share the batch";
    GL_BACKEND.set_texture_window(0x21);
    GL_BACKEND.draw_textured_triangle(40, 100, 0, 0, 50, 100, 10, 0, 40, 110, 0, 10, 0, 480, 5);
    gl_renderer_batch_diag(after);
    // Slot 0 is not a reason: the count for reason n is at index 1 + n.
    EXPECT_EQ(after[1 + 5] - before[1 + 5], 1u) << "a window change counts reason 5";
    // Resetting the window changes the key again, so the triangles below start a batch of their
    // own.
    GL_BACKEND.set_texture_window(0);
    // 2730 triangles make 8190 vertices and still fit. One more would make 8193, so it opens a new
    // batch holding just its 3.
    for (int i = 0; i < 2731; i++)
        GL_BACKEND.draw_textured_triangle(0, 200, 0, 0, 4, 200, 4, 0, 0, 204, 0, 4, 0, 480, 5);
    // The array is reused for the later reading, which is why the subtraction below is before
    // minus after.
    gl_renderer_batch_diag(before);
    EXPECT_EQ(before[1 + 6] - after[1 + 6], 1u) << "the 2731st triangle of one key counts reason 6";
    EXPECT_EQ(gl_tex_batch_vertices(), 3);
}

TEST(GlTexturedLimits, RectanglesAndTrianglesKeepSamplesInsideTheirSpan) {
    int lim[4];
    float uv[4];
    // u falls from 255 to 0, so both ends move up by one and samples stay in 1 to 255. v rises
    // from 0 to 255 and keeps its ends, with 254 as the last texel. Both arrays are ordered u, v,
    // u, v.
    gl_rect_uv(255, 0, 0, 255, lim, uv);
    EXPECT_EQ(uv[0], 256.0f);
    EXPECT_EQ(uv[2], 1.0f);
    EXPECT_EQ(lim[0], 1);
    EXPECT_EQ(lim[2], 255);
    EXPECT_EQ(uv[1], 0.0f);
    EXPECT_EQ(uv[3], 255.0f);
    EXPECT_EQ(lim[1], 0);
    EXPECT_EQ(lim[3], 254);
    gl_rect_uv(200, 0, 300, 10, lim, uv);
    EXPECT_EQ(lim[0], 0) << "a span across a 256 block takes the whole page";
    EXPECT_EQ(lim[2], 255);

    const int x[3] = {0, 64, 0}, y[3] = {0, 0, 64};
    int u[3] = {0, 64, 0}, lo = 0, hi = 0;
    gl_tri_uv_limits(x, y, u, &lo, &hi);
    EXPECT_EQ(hi, 63) << "u grows to the right: at most texel 63";
    // The function rewrites the coordinates in place, so each direction needs its own array that
    // is not const.
    int down[3] = {64, 0, 64};
    gl_tri_uv_limits(x, y, down, &lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(down[0], 65) << "a falling coordinate moves up by one";
}

TEST_F(GlBackend, ReadersReportDifferencesAndForgetOldEvents) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    int count = -1, bbox[4], xy[16];
    uint32_t values[8];
    EXPECT_EQ(gl_renderer_vram_diff(&count, bbox, xy, values), 1);
    EXPECT_EQ(count, 0);
    // With no difference the box stays inverted, its minimum past the VRAM edge and its maximum at
    // -1, so callers must check the count before using it.
    EXPECT_EQ((std::array<int, 4>{bbox[0], bbox[1], bbox[2], bbox[3]}), (std::array<int, 4>{1024, 512, -1, -1}));
    GL_BACKEND.fill_rect(10, 20, 4, 2, 0x001F);
    EXPECT_EQ(gl_renderer_vram_diff(&count, bbox, xy, values), 2);
    EXPECT_EQ(count, 8);
    EXPECT_EQ((std::array<int, 4>{bbox[0], bbox[1], bbox[2], bbox[3]}), (std::array<int, 4>{10, 20, 13, 21}));
    EXPECT_EQ(values[0], 0x001Fu) << "CPU word << 16 | GPU word";
    uint16_t w[2];
    EXPECT_EQ(gl_renderer_fbo_peek(1023, 0, 2, 1, w), 0) << "a peek past VRAM is refused";

    const uint64_t first = gl_renderer_coh_total();
    // The log keeps the newest 65536 events. One more pushes out exactly the first, while sequence
    // numbers keep counting, so first + 1 is still readable.
    for (int i = 0; i < 65537; i++) coh_record(GL_COH_PEEK, 0, 0, 0, 0);
    GlCoherenceEvent e;
    EXPECT_EQ(gl_renderer_coh_get(first, &e), 0);
    EXPECT_EQ(gl_renderer_coh_get(first + 1, &e), 1);
    EXPECT_EQ(gl_renderer_coh_get(gl_renderer_coh_total(), &e), 0);
}

TEST_F(GlBackend, Bit15TexelsDrawnUnderTheCheckProtectTheirPixels) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    const uint16_t tp15 = 8 | (2 << 7);
    // Odd columns get 0x8421 with bit 15 set and even ones 0x0421, so protected and unprotected
    // pixels alternate in the drawn row.
    for (int x = 0; x < 8; x++) GL_BACKEND.vram_write(512 + x, 0, static_cast<uint16_t>((x & 1 ? 0x8000 : 0) | 0x0421));
    GL_BACKEND.set_color_modulation(128, 128, 128, 0);
    // Drawn under the check, and drawn before it (the stencil is rebuilt from
    // bit 15 when the check comes on).
    for (const int check_while_texturing : {1, 0}) {
        // Each pass has its own row, 11 and then 10, so the pixels protected by the first cannot
        // affect the second.
        const int y = 10 + check_while_texturing;
        GL_BACKEND.set_mask_bits(0, check_while_texturing);
        GL_BACKEND.draw_textured_rect(10, y, 8, 1, 0, 0, 0, 0, tp15);
        GL_BACKEND.set_mask_bits(0, 1);
        GL_BACKEND.draw_flat_rect(10, y, 8, 1, 0x7C00);
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(peek(10 + x, y), x & 1 ? 0x8421 : 0x7C00) << "pixel " << x << ", check " << check_while_texturing;
        GL_BACKEND.set_mask_bits(0, 0);
    }
}

TEST_F(GlBackend, OverlappingCopiesTakeTheSourceAsItWas) {
    REQUIRE_GL_RENDERER(vram.data(), 1);
    // Columns stay below 64, so every word is different, and the + 1 keeps the first from being 0.
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++) GL_BACKEND.vram_write(x, y, static_cast<uint16_t>(y * 64 + x + 1));
    // A plain forward copy would read words it had already replaced. Source (7, 7) holds 7 * 64 +
    // 8 = 456, but it is also the target of (4, 2), so (10, 12) would end up with 133.
    GL_BACKEND.copy_rect(0, 0, 3, 5, 30, 30);  // down and right, overlapping
    for (int y = 0; y < 30; y += 7)
        for (int x = 0; x < 30; x += 7) EXPECT_EQ(peek(x + 3, y + 5), y * 64 + x + 1) << x << ", " << y;
}

TEST_F(GlBackend, BadInputIsClippedAndTheScaleRequestClamped) {
    glb_set_scale(0);
    EXPECT_EQ(g_glr.req_scale, 1);
    glb_set_scale(9);
    EXPECT_EQ(g_glr.req_scale, 4);
    REQUIRE_GL_RENDERER(vram.data(), 3);
    EXPECT_EQ(glb_scale(), 3);
    GL_BACKEND.set_draw_area(-10, -10, 2000, 900);
    int a[4];
    GL_BACKEND.get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ((std::array<int, 4>{a[0], a[1], a[2], a[3]}), (std::array<int, 4>{0, 0, 1023, 511}));
    // The corners lie far outside VRAM and the triangle covers all of it, so every pixel becomes
    // 0x1234. The degenerate triangle, the copy of negative width and the fill of zero width that
    // follow must leave that colour alone.
    GL_BACKEND.draw_flat_triangle(-30000, -30000, 30000, -30000, 0, 30000, 0x1234);
    GL_BACKEND.draw_flat_triangle(5, 5, 5, 5, 5, 5, 0x7FFF);
    GL_BACKEND.copy_rect(0, 0, 0, 0, -5, 10);
    GL_BACKEND.fill_rect(0, 0, 0, 5, 0x7FFF);
    EXPECT_EQ(GL_BACKEND.vram_read(0, 0), 0x1234);
    EXPECT_EQ(GL_BACKEND.vram_read(1023, 511), 0x1234);
    EXPECT_EQ(GL_BACKEND.vram_read(5, 5), 0x1234);
}

}  // namespace
