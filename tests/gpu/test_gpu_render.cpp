/*
 * Exercises the layer that passes gr_ calls on to one current renderer table. Two tests go through
 * selection by kind number and compare the printed message with the table that ends up current.
 * The other two install a recording table with gr_use_table, call the forwarders and compare the
 * log of calls that reached the table. The current table is global, so the tests that install one
 * hand it back with gr_use_table(nullptr), and the check of the initial state must run before a
 * backend has been selected in the same process.
 */
#include <gtest/gtest.h>

#include "gpu/gpu_render.h"
#include "gpu/sw_renderer.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/recording_backend.h"
#include "video/gl_backend.h"

// The renderer tables come from the (fake) video side, as the wiring gives them.
static std::string selection_output(int kind) {
    // The sources are getter functions, not tables, so a table placed in fake_video() later is
    // found by the next selection.
    gr_set_backend_sources(gl_backend_get, vk_backend_get);
    testing::internal::CaptureStdout();
    gr_set_backend(kind);
    return testing::internal::GetCapturedStdout();
}

TEST(RendererSelection, SoftwareIsCurrentBeforeAnySelection) {
    EXPECT_EQ(gr_current_table(), &SW_BACKEND);
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_EQ(gr_scale(), 1);
    EXPECT_STREQ(SW_BACKEND.name, "software");
    EXPECT_EQ(gr_wide_supported(), 1);
}

TEST(RendererSelection, KindsAndFallbacks) {
    EXPECT_EQ(selection_output(2),
              "vandrel: renderer = vulkan requested but unavailable \u2014 falling back to software\n");
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_EQ(selection_output(1),
              "vandrel: renderer = opengl requested but unavailable \u2014 falling back to software\n");
    EXPECT_EQ(gr_current_table(), &SW_BACKEND);

    // From here the getter has a table to give, so the same kind 1 that fell back to software
    // above now succeeds.
    fake_video().gl_backend = recording_backend();
    EXPECT_EQ(selection_output(1), "vandrel: renderer = opengl (recording)\n");
    EXPECT_EQ(gr_backend(), GR_OPENGL);
    EXPECT_EQ(gr_current_table(), recording_backend());

    // Kind 7 names no renderer. Software is chosen without a message, unlike kinds 1 and 2, which
    // are known but may be unavailable.
    EXPECT_EQ(selection_output(7), "");
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_EQ(gr_current_table(), &SW_BACKEND);
}

TEST(RendererSelection, EveryForwarderReachesItsOwnSlot) {
    gr_use_table(recording_backend());
    recording_clear();
    uint16_t px[1] = {7};
    uint32_t out[1];
    int a, b, c, d;
    gr_init(nullptr);
    gr_set_scale(2);
    // The getters go through the table as well, so this call and gr_texture_filter() below leave
    // the "scale" and "texture_filter" entries in the expected list. An extra getter call here
    // would break the comparison.
    EXPECT_EQ(gr_scale(), 2);
    gr_set_texture_filter(1);
    EXPECT_EQ(gr_texture_filter(), 1);
    gr_set_semi_transparency(1, 2);
    gr_set_mask_bits(1, 0);
    gr_set_texture_window(5);
    gr_set_color_modulation(1, 2, 3, 0);
    gr_set_precise_triangle(1, 1, 2, 3, 4, 5, 6);
    gr_set_perspective_triangle(1, 1, 1, 1);
    gr_fill_rect(1, 2, 3, 4, 5);
    gr_copy_rect(1, 2, 3, 4, 5, 6);
    gr_draw_flat_triangle(1, 2, 3, 4, 5, 6, 7);
    gr_draw_gouraud_triangle(1, 2, 3, 4, 5, 6, 7, 8, 9);
    gr_draw_textured_triangle(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    gr_draw_shaded_textured_triangle(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19);
    gr_draw_flat_rect(1, 2, 3, 4, 5);
    gr_draw_textured_rect(1, 2, 3, 4, 5, 6, 7, 8, 9);
    gr_draw_textured_rect_scaled(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    gr_draw_line(1, 2, 3, 4, 5);
    gr_draw_shaded_line(1, 2, 3, 4, 5, 6);
    gr_render_display(out, 4, 1, 2, 3, 4);
    gr_render_display_hires(out, 4, 1, 2, 3, 4);
    gr_vram_write(1, 2, 3);
    gr_vram_read(1, 2);
    gr_vram_transfer_in(1, 2, 1, 1, px);
    gr_vram_transfer_out(1, 2, 1, 1, px);
    gr_set_draw_area(1, 2, 3, 4);
    gr_get_draw_area(&a, &b, &c, &d);
    EXPECT_EQ(d, 4);
    gr_set_draw_offset(1, 2);
    gr_wide_configure(1, 2);
    gr_wide_set_target(1);
    gr_wide_disable_target();
    gr_wide_clear(1, 2, 3, 4);
    gr_wide_clear_margins(1, 2, 3, 4, 5);
    gr_render_wide_display(out, 4, 1, 2, 3);
    gr_wide_dump_full(out, 1, &a, &b, 1);
    const std::vector<std::string> want = {
        "init", "set_scale", "scale", "set_texture_filter", "texture_filter", "set_semi_transparency",
        "set_mask_bits", "set_texture_window", "set_color_modulation", "set_precise_triangle",
        "set_perspective_triangle", "fill_rect", "copy_rect", "draw_flat_triangle", "draw_gouraud_triangle",
        "draw_textured_triangle", "draw_shaded_textured_triangle", "draw_flat_rect", "draw_textured_rect",
        "draw_textured_rect_scaled", "draw_line", "draw_shaded_line", "render_display", "render_display_hires",
        "vram_write", "vram_read", "vram_transfer_in", "vram_transfer_out", "set_draw_area", "get_draw_area",
        "set_draw_offset", "wide_configure", "wide_set_target", "wide_disable_target", "wide_clear",
        "wide_clear_margins", "render_wide_display", "wide_dump_full"};
    EXPECT_EQ(recording_ops(), want);
    // Entry 16, counted from 0, is draw_shaded_textured_triangle, called with the arguments 1 to
    // 19. A new call inserted before it shifts the index.
    EXPECT_EQ(recording_log()[16].args.back(), 19);  // every argument passed on
    gr_use_table(nullptr);
}

// With the optional slots empty, the forwarders themselves must cope: those that return a value
// give 0 and the others do nothing.
TEST(RendererSelection, OptionalSlotsMayBeNull) {
    gr_use_table(recording_backend_without_optional());
    recording_clear();
    uint32_t out[4];
    int w = -1, h = -1;
    EXPECT_EQ(gr_wide_supported(), 0);
    gr_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    gr_set_perspective_triangle(1, 1, 1, 1);
    gr_wide_configure(400, 40);
    gr_wide_set_target(0);
    gr_wide_disable_target();
    gr_wide_clear(0, 0, 1, 0);
    gr_wide_clear_margins(0, 0, 1, 0, 3);
    EXPECT_EQ(gr_render_wide_display(out, 16, 0, 0, 1), 0);
    EXPECT_EQ(gr_wide_dump_full(out, 4, &w, &h, 0), 0);
    // An empty log also shows that a missing slot is not replaced by a call to some other recorded
    // slot.
    EXPECT_TRUE(recording_log().empty());
    gr_use_table(nullptr);
}
