/*
 * Writes command words to the GPU's control port and checks what they do to the status word, the
 * read port and the global registers. Most of that state is plain globals, so tests also plant
 * values directly and then see whether a command changes or keeps them. The table-driven status
 * tests reset the state before each row, which stops one row's bits from reaching the next. Where
 * a command should reach the renderer, a recording backend's log is checked instead.
 */
#include <cstdio>

#include "core/memory.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/testkit/temp_dir.h"
#include "gpu/gpu_ws.h"

using Gp1 = GpuCore;

TEST_F(Gp1, StatusAfterResetHasOnlyDisplayOffAndReadyBits) {
    EXPECT_EQ(gpu_read_gpustat(), (1u << 23) | (1u << 26) | (1u << 28));
    EXPECT_EQ(h_display_x1, 512);
    EXPECT_EQ(h_display_x2, 3072);
    EXPECT_EQ(v_display_y1, 16);
    EXPECT_EQ(v_display_y2, 256);
    EXPECT_EQ(gp0_cmd_source_addr, 0xFFFFFFFFu);
    EXPECT_EQ(split_recent_left_age, 255);
}

// One row per register. The setter is a plain function pointer, which a lambda converts to only if
// it captures nothing; that works here because the registers are globals.
struct StatusCase {
    const char* name;
    void (*set)();
    uint32_t bits;
};

TEST_F(Gp1, EachRegisterLandsInItsStatusBits) {
    // Some values are wider than their status field on purpose: texpage_x = 0x1F may show only
    // 0xF, and texpage_y = 3 only bit 4, so an unmasked register would spill into neighbouring
    // bits.
    const StatusCase cases[] = {
        {"texpage_x", [] { texpage_x = 0x1F; }, 0xFu},
        {"texpage_y", [] { texpage_y = 3; }, 1u << 4},
        {"semi", [] { semi_transparency = 3; }, 3u << 5},
        {"colors", [] { texpage_colors = 2; }, 2u << 7},
        {"dither", [] { dither_enabled = 1; }, 1u << 9},
        {"draw_to_display", [] { draw_to_display = 1; }, 1u << 10},
        {"set_mask", [] { set_mask_bit = 1; }, 1u << 11},
        {"check_mask", [] { check_mask_bit = 1; }, 1u << 12},
        {"field", [] { interlace_field = 1; }, 1u << 13},
        {"reverse", [] { reverse_flag = 1; }, 1u << 14},
        {"texture_disable", [] { texture_disable = 1; }, 1u << 15},
        {"irq1", [] { irq1_flag = 1; }, 1u << 24},
        {"vram_read", [] { vram_read_active = 1; }, 1u << 27},
        {"lcf", [] { lcf = 1; }, 1u << 31},
    };
    // Read before the loop, so the fixture's starting state must give the same status as
    // gpu_reset_state(0).
    const uint32_t base = gpu_read_gpustat();
    for (const StatusCase& c : cases) {
        gpu_reset_state(0);
        c.set();
        // XOR leaves exactly the bits that differ from the reset status, so a stray extra bit
        // fails as surely as a missing one.
        EXPECT_EQ(gpu_read_gpustat() ^ base, c.bits) << c.name;
    }
}

// Bits named in neither mask are not checked, so a row says nothing about side effects elsewhere
// in the status word.
struct Gp1Case {
    uint32_t word;
    uint32_t status_set;    // bits expected set in GPUSTAT
    uint32_t status_clear;  // bits expected clear
};

TEST_F(Gp1, DisplayModeDmaAndEnableCommandsShowInStatus) {
    const Gp1Case cases[] = {
        {0x03000000, 0, 1u << 23},
        {0x03000001, 1u << 23, 0},
        {0x04000001, (1u << 25) | (1u << 29), 1u << 30},
        {0x04000002, (1u << 25) | (1u << 30), 1u << 29},
        {0x04000003, (1u << 25) | (3u << 29), 0},
        {0x04000000, 0, (1u << 25) | (3u << 29)},
        {0x08000003, 3u << 17, 0},
        {0x08000004, 1u << 19, 0},
        {0x08000008, 1u << 20, 0},
        {0x08000010, 1u << 21, 0},
        {0x08000020, 1u << 22, 0},
        {0x08000040, 1u << 16, 0},
        {0x08000080, 1u << 14, 0},
        {0x480000FF, (0x7Fu << 16) | (1u << 14), 0},  // bits 30-31 ignored: acts as GP1(08)
    };
    for (const Gp1Case& c : cases) {
        gpu_reset_state(0);
        gpu_write_gp1(c.word);
        const uint32_t st = gpu_read_gpustat();
        EXPECT_EQ(st & c.status_set, c.status_set) << std::hex << c.word;
        EXPECT_EQ(st & c.status_clear, 0u) << std::hex << c.word;
    }
}

TEST_F(Gp1, RangesAndDisplayAreaAreMaskedToTheirWidths) {
    // X takes the low 10 bits and Y the next 9; bits 19-23 of the word are dropped.
    gpu_write_gp1(0x05FFFFFF);
    EXPECT_EQ(display_area_x, 0x3FF);
    EXPECT_EQ(display_area_y, 0x1FF);
    gpu_write_gp1(0x06ABC123);
    EXPECT_EQ(h_display_x1, 0x123);
    EXPECT_EQ(h_display_x2, 0xABC);
    // The fields are 10 bits each here, not 12 as in the horizontal range: 0xFFC10 splits into
    // 0x010 and 0x3FF.
    gpu_write_gp1(0x070FFC10);
    EXPECT_EQ(v_display_y1, 0x010);
    EXPECT_EQ(v_display_y2, 0x3FF);
}

TEST_F(Gp1, InterlaceOffClearsFieldAndResetKeepsVram) {
    interlace_field = 1;
    gpu_write_gp1(0x08000020);
    EXPECT_EQ(interlace_field, 1);
    gpu_write_gp1(0x08000000);
    EXPECT_EQ(interlace_field, 0);

    vram[5] = 0x1234;
    irq1_flag = 1;
    gpu_write_gp1(0x02000000);
    EXPECT_EQ(irq1_flag, 0);
    // Command 00 resets the registers but leaves video memory alone; gpu_init below is what clears
    // it.
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(vram[5], 0x1234);
    EXPECT_EQ(recording_count("init"), 1u);
    gpu_init();
    EXPECT_EQ(vram[5], 0);
}

TEST_F(Gp1, CommandBufferResetLeavesVramReadRunning) {
    gp0({0x28000000, 1});  // half of a 5-word packet
    vram_read_active = 1;
    gpu_write_gp1(0x01000000);
    EXPECT_EQ(gp0_state, GP0_IDLE);
    EXPECT_EQ(gp0_words_collected, 0);
    EXPECT_EQ(vram_read_active, 1);
}

TEST_F(Gp1, FramebufferBasesKeepFourDistinctOldestFirst) {
    // The six writes hold four distinct values. Writing 0 again neither adds an entry nor moves it
    // to the end, so it is still the oldest.
    for (uint32_t x : {0u, 0u, 320u, 0u, 640u, 100u})
        gpu_write_gp1(0x05000000 | x);
    ASSERT_EQ(ws_fb_n, 4);
    EXPECT_EQ(ws_fb_base[0], 0);
    EXPECT_EQ(ws_fb_base[3], 100);
    // A fifth distinct base pushes out the oldest, 0, and the others shift down one place.
    gpu_write_gp1(0x05000000 | 200);
    EXPECT_EQ(ws_fb_n, 4);
    EXPECT_EQ(ws_fb_base[0], 320);
    EXPECT_EQ(ws_fb_base[1], 640);
    EXPECT_EQ(ws_fb_base[2], 100);
    EXPECT_EQ(ws_fb_base[3], 200);
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(ws_fb_n, 4);  // not reset
}

TEST_F(Gp1, DisplayEnableClearsWideMarginsOnlyWhenTurningOffAVisibleDisplay) {
    ws_fb_n = 0;  // no wide framebuffers left over from an earlier test: only the display area's margins
    ws_mode = 2;
    ws_clear_reveal = 1;
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x05000000 | 320);
    // Drops calls logged during the setup, so the counts and log indexes below cover only the
    // display switching.
    recording_clear();
    gpu_write_gp1(0x03000001);  // already off: nothing
    EXPECT_EQ(recording_count("wide_clear_margins"), 0u);
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x03000001);
    // Must be an ASSERT, since the log is indexed next. There is one clear for each display
    // origin, 0 and then 320.
    ASSERT_EQ(recording_count("wide_clear_margins"), 2u);
    EXPECT_EQ(recording_log()[0].args, (std::vector<double>{0, 0, 512, 0, 3}));
    EXPECT_EQ(recording_log()[1].args, (std::vector<double>{320, 0, 512, 0, 3}));

    gr_use_table(recording_backend_without_optional());
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x03000001);  // null slot: nothing, no crash
    EXPECT_EQ(display_disabled, 1);
}

TEST_F(Gp1, VerticalRangeArmsTheDepth24HoldOnlyOnAHeightChange) {
    gpu_write_gp1(0x08000010);  // 24-bit
    // A planted value: it survives while the height stays the same and becomes 0 when the height
    // changes.
    s_d24_upload_x1 = 700;
    gpu_write_gp1(0x07000000 | (256u << 10) | 16u);  // first: previous height 0
    EXPECT_EQ(s_d24_present_hold, 0);
    EXPECT_EQ(s_d24_prev_disp_h, 240);
    // Both ends move by 10, so the height is still 266 - 26 = 240 and nothing is armed.
    gpu_write_gp1(0x07000000 | (266u << 10) | 26u);  // same height
    EXPECT_EQ(s_d24_present_hold, 0);
    EXPECT_EQ(s_d24_upload_x1, 700);
    gpu_write_gp1(0x07000000 | (240u << 10) | 16u);  // new height
    EXPECT_EQ(s_d24_present_hold, 3);
    EXPECT_EQ(s_d24_upload_x1, 0);
    EXPECT_EQ(s_d24_prev_disp_h, 224);
    // Cleared by hand so that the 3 expected next can come only from the following write.
    s_d24_present_hold = 0;
    gpu_write_gp1(0x07000000 | (16u << 10) | 16u);  // y1 >= y2: hold, height kept
    EXPECT_EQ(s_d24_present_hold, 3);
    EXPECT_EQ(s_d24_prev_disp_h, 224);
    s_d24_upload_x1 = 5;
    gpu_write_gp1(0x08000000);  // depth change resets the span
    EXPECT_EQ(s_d24_upload_x1, 0);
}

TEST_F(Gp1, InfoRepliesSetTheLatchAndOthersKeepIt) {
    texture_window_value = 0xABCDE;
    draw_area_left = 5, draw_area_top = 6, draw_area_right = 300, draw_area_bottom = 200;
    // Negative offsets pack as 11-bit two's complement: -2 becomes 0x7FE and -3 becomes 0x7FD,
    // giving 0x3FEFFE.
    draw_offset_x = -2, draw_offset_y = -3;
    const struct {
        uint32_t sel;
        uint32_t want;
    } cases[] = {
        {2, 0xABCDE},
        {3, (6u << 10) | 5u},
        {4, (200u << 10) | 300u},
        {5, ((static_cast<uint32_t>(-3) << 11) & 0x3FF800u) | (static_cast<uint32_t>(-2) & 0x7FFu)},
        {7, 2},
        {8, 0},
    };
    for (const auto& c : cases) {
        gpu_write_gp1(0x10000000 | c.sel);
        EXPECT_EQ(gpu_read_gpuread(), c.want) << c.sel;
    }
    // Selector 8 left the latch at 0; loading 2 again makes a kept latch distinguishable from a
    // zero reply.
    gpu_write_gp1(0x10000007);
    for (uint32_t sel : {0u, 1u, 6u, 9u, 15u}) {
        // Uses 0x1F rather than 0x10 to show that the low four bits of the command number make no
        // difference.
        gpu_write_gp1(0x1F000000 | sel);
        EXPECT_EQ(gpu_read_gpuread(), 2u) << sel;
    }
}

TEST_F(Gp1, GpureadDrainsAnOddRectangleThenRepeatsTheLatch) {
    vram[10 * 1024 + 1023] = 0x1111;
    vram[10 * 1024 + 0] = 0x2222;
    vram[10 * 1024 + 1] = 0x3333;
    // Three pixels need two words, with the earlier pixel in the low half and the unused last half
    // 0. The wrap stays on row 10, so columns 1023, 0 and 1 are read.
    gp0({0xC0000000, (10u << 16) | 1023u, (1u << 16) | 3u});  // 3 x 1 at x 1023: wraps
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
}

TEST_F(Gp1, UnknownCommandsStopWithTheirMessage) {
    TempDir tmp(true);
    EXPECT_EXIT(gpu_write_gp1(0x20000000), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x20 \\(word 0x20000000\\)");
    EXPECT_EXIT(gpu_write_gp1(0x0912ABCD), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x09 \\(word 0x0912ABCD\\)");
    // The top two bits are dropped from the command number, so 0xFF is reported as 0x3F, while the
    // word is printed whole.
    EXPECT_EXIT(gpu_write_gp1(0xFF000000), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x3F \\(word 0xFF000000\\)");
}

TEST_F(Gp1, StatusPollsWithoutTheHackNeverFakeVblank) {
    i_stat = 0;
    for (int i = 0; i < 2500; i++) gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, 0u);
    EXPECT_EQ(lcf, 0);
    EXPECT_EQ(i_stat, 0u);
    // The poll counter wraps at 1000 even here: 2500 polls leave 500.
    EXPECT_EQ(gpustat_poll_count, 500);
}

using Gp1PollHackEnv = GpuCore;

// Nothing in the body turns the hack on, so it must already be active in the process that runs
// this.
TEST_F(Gp1PollHackEnv, EveryThousandthPollFakesAVblankEdge) {
    i_stat = 0;
    uint32_t st = 0;
    for (int i = 0; i < 999; i++) st = gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, 0u);
    st = gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, 1u);
    EXPECT_EQ(st >> 31, 1u);  // assembled with the toggled line flag
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(gpustat_poll_count, 0);
    for (int i = 0; i < 1000; i++) st = gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, 2u);
    EXPECT_EQ(st >> 31, 0u);
}

TEST_F(Gp1, VblankTickTogglesTheLineFlagAndRaisesTheInterrupt) {
    i_stat = 0;
    // One poll makes the counter non-zero, so the 0 expected after the tick shows that the tick
    // cleared it.
    gpu_read_gpustat();
    gpu_vblank_tick();
    EXPECT_EQ(lcf, 1);
    EXPECT_EQ(gpustat_poll_count, 0);
    EXPECT_EQ(i_stat & 1u, 1u);
    gpu_write_gp1(0x08000020);  // interlaced: the field follows the old line flag
    gpu_vblank_tick();
    EXPECT_EQ(interlace_field, 1);
    EXPECT_EQ(lcf, 0);
}
