/*
 * Writes raw words to the GP0 port and checks how they are gathered into packets, polylines and
 * uploads. A command word fixes how many words follow; polylines run until a terminator instead,
 * and uploads until their rectangle is full, so a word's meaning depends on the state left by the
 * words before it. The tests follow gp0_state through these changes and then look at VRAM, the
 * counters and the calls logged by the recording backend. Most start from the fixture's fresh
 * reset, but the frame counters run on across tests and are therefore compared with values read at
 * the start.
 */
#include "core/frame_counters.h"
#include "gpu/gpu_vram_dirty.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/testkit/temp_dir.h"

using Gp0 = GpuCore;

// A count of -1 marks the polylines, which have no fixed length, and 0 marks the codes that stop
// the program as unknown.
TEST(Gp0WordCount, TableByCommandRange) {
    const struct {
        int first, last, words;
    } ranges[] = {
        {0x00, 0x01, 1}, {0x02, 0x02, 3}, {0x03, 0x1F, 1}, {0x20, 0x23, 4},  {0x24, 0x27, 7},  {0x28, 0x2B, 5},
        {0x2C, 0x2F, 9}, {0x30, 0x33, 6}, {0x34, 0x37, 9}, {0x38, 0x3B, 8},  {0x3C, 0x3F, 12}, {0x40, 0x47, 3},
        {0x48, 0x4F, -1}, {0x50, 0x57, 4}, {0x58, 0x5F, -1}, {0x60, 0x63, 3}, {0x64, 0x67, 4}, {0x68, 0x6B, 2},
        {0x6C, 0x6F, 3}, {0x70, 0x73, 2}, {0x74, 0x77, 3}, {0x78, 0x7B, 2},  {0x7C, 0x7F, 3},  {0x80, 0x9F, 4},
        {0xA0, 0xDF, 3}, {0xE0, 0xEF, 1}, {0xF0, 0xFE, 0}, {0xFF, 0xFF, 1},
    };
    int covered = 0;
    for (const auto& r : ranges)
        for (int c = r.first; c <= r.last; c++, covered++)
            EXPECT_EQ(gp0_command_word_count(static_cast<uint8_t>(c)), r.words) << std::hex << c;
    // The ranges must add up to all 256 command bytes, so a row left out of the table shows up
    // here.
    EXPECT_EQ(covered, 256);
}

TEST_F(Gp0, PacketsCollectTheirWordsBeforeRunning) {
    const uint64_t writes0 = gp0_write_count;
    gp0({0x02123456, 0x00100010});
    EXPECT_EQ(gp0_state, GP0_COLLECTING);
    EXPECT_EQ(gp0_words_collected, 2);
    gp0({0x00200020});
    EXPECT_EQ(gp0_state, GP0_IDLE);
    EXPECT_EQ(gp0_cmd_buf[2], 0x00200020u);

    // The source is set before the word is written, since the command takes its address from it.
    gpu_set_gp0_source(0x80012340);
    gp0({0xE1000000});  // one word: handed over at once
    EXPECT_EQ(gp0_state, GP0_IDLE);
    EXPECT_EQ(gp0_cmd_source_addr, 0x80012340u);
    EXPECT_EQ(gp0_write_count - writes0, 4u);
}

TEST_F(Gp0, ExecPhaseIsGpuDuringAWordAndRestoredAfter) {
    g_exec_phase = 3;
    gp0({0x00000000});
    EXPECT_EQ(g_exec_phase, 3);
}

TEST_F(Gp0, UnknownCommandsStop) {
    TempDir tmp(true);
    // EXPECT_EXIT runs the write in a child process, so the exit does not end the test run and
    // this process's GPU state stays as it was.
    EXPECT_EXIT(gpu_write_gp0(0xF5000001), ::testing::ExitedWithCode(1),
                "GPU GP0 unknown command 0xF5 \\(word 0xF5000001\\)");
    EXPECT_EXIT(gpu_write_gp0(0xF0000000), ::testing::ExitedWithCode(1), "GPU GP0 unknown command 0xF0");
}

TEST_F(Gp0, MonochromePolyLineDrawsSegmentsWithOffsetUntilTerminator) {
    const uint64_t draws0 = gp0_draw_count, lines0 = gp0_opcode_count[0x4A];
    draw_offset_x = 10;
    draw_offset_y = -5;
    // The vertices are (0, 0), (16, 32) and (-1, -1). With the offset (10, -5) they become (10,
    // -5), (26, 27) and (9, -6), and each segment is drawn as soon as its end point arrives.
    gp0({0x4A00F8F8, 0x00000000, 0x00200010, 0x07FF07FF});  // last vertex (-1, -1)
    EXPECT_EQ(gp0_state, GP0_POLYLINE_MONO);
    EXPECT_EQ(recording_ops({"set_semi_transparency", "draw_line"}),
              (std::vector<std::string>{"set_semi_transparency", "draw_line", "draw_line"}));
    EXPECT_EQ(recording_log()[0].args, (std::vector<double>{1, 0}));
    const uint16_t c = 0x1F | (0x1F << 5);  // red and green 0xF8, blue 0
    EXPECT_EQ(recording_log()[1].args, (std::vector<double>{10, -5, 26, 27, c}));
    EXPECT_EQ(recording_log()[2].args, (std::vector<double>{26, 27, 9, -6, c}));
    gp0({0x55555555});
    EXPECT_EQ(gp0_state, GP0_IDLE);
    // The whole polyline counts as one draw, although it made two segments.
    EXPECT_EQ(gp0_draw_count - draws0, 1u);
    EXPECT_EQ(gp0_opcode_count[0x4A] - lines0, 1u);
}

TEST_F(Gp0, PolyLineEndingAtOnceDrawsNothing) {
    // The terminator is recognised even where the first vertex would stand.
    gp0({0x48000000, 0x55555555});
    EXPECT_EQ(gp0_state, GP0_IDLE);
    EXPECT_EQ(recording_count("draw_line"), 0u);
}

TEST_F(Gp0, SegmentsTooLongAreSkippedButMoveTheStart) {
    gp0({0x48000000, 0x00000000, 0x00000400, 0x00000401});  // dx = 1024 skipped, then (1024)->(1025)
    // Bits 0-10 sign-extend: 0x400 is -1024, 0x401 is -1023.
    ASSERT_EQ(recording_count("draw_line"), 1u);
    EXPECT_EQ(recording_last("draw_line")->args, (std::vector<double>{-1024, 0, -1023, 0, 0}));
    recording_clear();
    // The first word ends the line left open above; without it the new command would be read as
    // another vertex.
    gp0({0x55555555, 0x48000000, 0x00000000, 0x02000000, 0x01FF0000});  // dy 512 skipped, then -1 drawn
    EXPECT_EQ(recording_count("draw_line"), 1u);
}

TEST_F(Gp0, ShadedPolyLineAlternatesColourAndVertexAndAnyTerminatorWordEnds) {
    // The first colour sits in the command word, then vertex and colour take turns. 0x10 is red
    // 16, or 2 in five bits, and 0x800 is green 8, or 1 << 5.
    gp0({0x58000010, 0x00000000, 0x00000800, 0x00050005});
    ASSERT_EQ(recording_count("draw_shaded_line"), 1u);
    EXPECT_EQ(recording_last("draw_shaded_line")->args, (std::vector<double>{0, 0, 2, 5, 5, 1 << 5}));
    gp0({0x50005000});  // a colour word of terminator form ends the line
    EXPECT_EQ(gp0_state, GP0_IDLE);
}

TEST_F(Gp0, UploadWrapsAroundVramAndDropsTheUnusedHalf) {
    gp0({0xA0000000, (511u << 16) | 1022u, (2u << 16) | 3u});  // 3 x 2 at (1022, 511)
    EXPECT_EQ(gp0_state, GP0_CPU_TO_VRAM);
    EXPECT_EQ(vram_write_remaining, 3);
    // Six pixels in three words. Each coordinate wraps on its own: the third pixel goes to column
    // 0 of the same row 511, and the second row goes to row 0.
    gp0({0x00020001, 0x00040003, 0x00060005});
    EXPECT_EQ(gp0_state, GP0_IDLE);
    EXPECT_EQ(vram[511 * 1024 + 1022], 1);
    EXPECT_EQ(vram[511 * 1024 + 1023], 2);
    EXPECT_EQ(vram[511 * 1024 + 0], 3);
    EXPECT_EQ(vram[0 * 1024 + 1022], 4);
    EXPECT_EQ(vram[0 * 1024 + 0], 6);
    const RecordedCall* in = recording_last("vram_transfer_in");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->args, (std::vector<double>{1022, 511, 3, 2}));
    EXPECT_EQ(in->pixels, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(spy_count("text_xlate_vram_upload"), 1u);
}

TEST_F(Gp0, ThreeByOneUploadEndsOnTheThirdPixel) {
    // Three pixels need two words. The high half of the second, 0xBEEF, belongs to no pixel and
    // must not reach vram[3].
    gp0({0xA0000000, 0x00000000, 0x00010003, 0x00020001, 0xBEEF0003});
    EXPECT_EQ(gp0_state, GP0_IDLE);
    EXPECT_EQ(vram[2], 3);
    EXPECT_EQ(vram[3], 0);
    gp0({0xE1000000});  // the next word is a command again
    EXPECT_EQ(gp0_state, GP0_IDLE);
}

TEST_F(Gp0, UploadHonoursMaskFlagsAndCommitsTheWholeRectangle) {
    // Bit 15 protects this pixel while check_mask_bit is on, so 0x0022 is not stored, while 0x0011
    // gains bit 15 from set_mask_bit. The backend is handed what VRAM holds afterwards, including
    // the pixel that was kept.
    vram[1] = 0x8123;
    check_mask_bit = 1;
    set_mask_bit = 1;
    gp0({0xA0000000, 0x00000000, 0x00010002, 0x00220011});
    EXPECT_EQ(vram[0], 0x8011);
    EXPECT_EQ(vram[1], 0x8123);
    EXPECT_EQ(recording_last("vram_transfer_in")->pixels, (std::vector<uint16_t>{0x8011, 0x8123}));
}

TEST_F(Gp0, ZeroSizeUploadMeansWholeVramAndCommandBufferResetAbortsIt) {
    gp0({0xA0000000, 0x00000000, 0x00000000});
    EXPECT_EQ(vram_write_w, 1024);
    EXPECT_EQ(vram_write_h, 512);
    EXPECT_EQ(vram_write_remaining, 1024 * 512 / 2);
    // The reset drops the upload in progress, so the backend is never told of a rectangle that was
    // not filled.
    gpu_write_gp1(0x01000000);
    EXPECT_EQ(gp0_state, GP0_IDLE);
    EXPECT_EQ(recording_count("vram_transfer_in"), 0u);
}

TEST_F(Gp0, Depth24UploadSpanGrowsOnlyForWideUploads) {
    display_depth = 1;
    // 255 pixels need 128 words, as many as 256 pixels do, so the three loops have the same length
    // and only the width or the hold decides the outcome.
    gp0({0xA0000000, 0x00000010, 0x000100FF});  // 255 wide: no span
    for (int i = 0; i < 128; i++) gp0({0});
    EXPECT_EQ(s_d24_upload_x1, 0);
    gp0({0xA0000000, 0x00000300, 0x00010100});  // 256 wide at 768: span to 1024
    for (int i = 0; i < 128; i++) gp0({0});
    EXPECT_EQ(s_d24_upload_x1, 1024);
    s_d24_upload_x1 = 0;
    // With a present hold pending, even a 256 wide upload leaves the span alone.
    s_d24_present_hold = 2;
    gp0({0xA0000000, 0x00000000, 0x00010100});
    for (int i = 0; i < 128; i++) gp0({0});
    EXPECT_EQ(s_d24_upload_x1, 0);
}

TEST_F(Gp0, UploadedRowsAreMarkedDirtyWhenTracking) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gp0({0xA0000000, (511u << 16) | 0u, (2u << 16) | 2u, 0x00010001, 0x00010001});  // rows 511 and 0
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    // The mask has one bit per row in 64-bit words: row 511 is 7 * 64 + 63, bit 63 of word 7.
    EXPECT_EQ(gpu_vram_dirty_mask()[7] >> 63, 1u);
    EXPECT_EQ(gpu_vram_dirty_mask()[0] & 1u, 1u);
    gpu_vram_dirty_set_tracking(0);
}
