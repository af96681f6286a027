// The GPU snapshot section: layout, round trip, resuming in-flight transfers
// and refusal of sections that do not fit.
#include <cstring>
#include <vector>

#include "core/le_bytes.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

// The last field, s_d24_prev_disp_h, sits at offset 284 and takes 4 bytes, which gives 288.
constexpr uint32_t k_bytes = 288;

std::vector<uint8_t> save() {
    std::vector<uint8_t> s(gpu_snapshot_bytes());
    gpu_snapshot_write(s.data());
    return s;
}

class GpuSnapshot : public GpuCore {};

TEST_F(GpuSnapshot, LayoutIsPackedAtTheDocumentedOffsets) {
    ASSERT_EQ(gpu_snapshot_bytes(), k_bytes);
    draw_area_left = 5, draw_area_top = 7;
    // GP1(05) takes x in the low ten bits and y from bit 10 up, so this sets the display start to
    // (64, 32).
    gpu_write_gp1(0x05000000 | 64 | (32u << 10));
    // An upload to x 16, y 2 of 4 by 3 pixels. Its 12 pixels need 6 data words at two pixels each;
    // one is sent here, so the section must show column 2 and 5 words remaining.
    gp0({0xA0000000, 0x00020010, 0x00030004, 0x11112222});
    gpu_write_gp1(0x08000010);
    s_d24_prev_disp_h = 0x12345678;
    const std::vector<uint8_t> s = save();
    EXPECT_EQ(le_get_u32(&s[48]), 5u) << "draw_area_left";
    EXPECT_EQ(le_get_u32(&s[52]), 7u) << "draw_area_top";
    EXPECT_EQ(le_get_u32(&s[112]), 64u) << "display_area_x";
    EXPECT_EQ(le_get_u32(&s[140]), 2u) << "gp0_state: uploading";
    EXPECT_EQ(le_get_u32(&s[144]), 0xA0000000u) << "gp0_cmd_buf[0]";
    EXPECT_EQ(le_get_u16(&s[244]), 0x10u) << "vram_write_x";
    EXPECT_EQ(le_get_u16(&s[248]), 4u) << "vram_write_w";
    EXPECT_EQ(le_get_u16(&s[250]), 3u) << "vram_write_h";
    EXPECT_EQ(le_get_u16(&s[252]), 2u) << "vram_write_col";
    EXPECT_EQ(le_get_u32(&s[256]), 5u) << "vram_write_remaining";
    EXPECT_EQ(le_get_u32(&s[284]), 0x12345678u) << "s_d24_prev_disp_h";
}

TEST_F(GpuSnapshot, WriteReadWriteReproducesEveryByte) {
    std::vector<uint8_t> a(k_bytes);
    // 37 is odd, so the pattern does not repeat within 256 bytes (11, 48, 85 and so on), and a
    // field that is dropped or swapped with its neighbour shows up in the comparison.
    for (uint32_t i = 0; i < k_bytes; i++) a[i] = static_cast<uint8_t>(i * 37 + 11);
    // Keep the port's counts and the upload size consistent.
    le_put_u32(&a[140], 1);
    // State 1 is collecting, with 3 of 9 words held, and the 640 by 480 upload stays inside the
    // 1024 by 512 limit. Raw pattern bytes in these fields could get the section refused.
    le_put_u32(&a[208], 3);
    le_put_u32(&a[212], 9);
    le_put_u16(&a[248], 640);
    le_put_u16(&a[250], 480);
    ASSERT_EQ(gpu_snapshot_read(a.data(), k_bytes), 1);
    EXPECT_EQ(save(), a);
    EXPECT_EQ(recording_ops({"set_draw_area"}).size(), 1u) << "the drawing area is re-sent";
}

TEST_F(GpuSnapshot, AnAllZeroSectionIsAcceptedAndWrongSizesAreNot) {
    // One byte longer than a section, so the oversized read below still points at real memory.
    std::vector<uint8_t> z(k_bytes + 1, 0);
    EXPECT_EQ(gpu_snapshot_read(z.data(), k_bytes - 1), 0);
    EXPECT_EQ(gpu_snapshot_read(z.data(), k_bytes + 1), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, k_bytes), 0);
    EXPECT_EQ(display_disabled, 1) << "refused sections change nothing";
    ASSERT_EQ(gpu_snapshot_read(z.data(), k_bytes), 1);
    EXPECT_EQ(display_disabled, 0);
    EXPECT_EQ(h_display_x2, 0);
    EXPECT_EQ(v_display_y2, 0);
}

TEST_F(GpuSnapshot, APacketSavedHalfwayCompletesAfterTheRestore) {
    gp0({0xA0000000, 0x00000000});  // two of three words of an upload command
    const std::vector<uint8_t> s = save();
    // Wipes the live state, so the packet can be completed only from what the snapshot holds.
    gpu_init();
    ASSERT_EQ(gpu_snapshot_read(s.data(), k_bytes), 1);
    EXPECT_EQ(gp0_state, GP0_COLLECTING);
    gp0({0x00020002});
    EXPECT_EQ(gp0_state, GP0_CPU_TO_VRAM) << "the packet ran";
    EXPECT_EQ(vram_write_w, 2);

    // The 2 by 2 upload needs two data words. This one fills row 0, and the snapshot is taken
    // before row 1 arrives.
    gp0({0x11111111});
    const std::vector<uint8_t> mid = save();
    gpu_init();
    recording_clear();
    ASSERT_EQ(gpu_snapshot_read(mid.data(), k_bytes), 1);
    gp0({0x22224444});
    EXPECT_EQ(gp0_state, GP0_IDLE);
    ASSERT_EQ(recording_count("vram_transfer_in"), 1u) << "the upload finished";
    EXPECT_EQ(vram[0], 0) << "earlier pixels live in the VRAM section, not here";
    // Row 1 starts at index 1024, and the low half of the word is the left pixel, so 0x22224444
    // lands as 0x4444, 0x2222.
    EXPECT_EQ(vram[1024 + 0], 0x4444);
    EXPECT_EQ(vram[1024 + 1], 0x2222);
}

// One field to spoil in an otherwise acceptable section. u16 selects a 16-bit write, because the
// upload width and height are adjacent halfwords and a 32-bit write at 248 would also overwrite
// 250.
struct BadCase {
    const char* name;
    uint32_t offset;
    uint32_t value;
    int u16;
};

TEST_F(GpuSnapshot, OutOfRangeCountsOrUploadSizesAreRefusedWholesale) {
    gp0({0x2C000000, 1, 2});  // collecting a 9-word packet
    const std::vector<uint8_t> good = save();
    const BadCase cases[] = {
        {"collected 16 while collecting", 208, 16, 0},
        {"needed above 16", 212, 17, 0},
        {"collected above needed", 208, 10, 0},
        {"negative count", 208, 0xFFFFFFFFu, 0},
        {"upload wider than VRAM", 248, 1025, 1},
        {"upload taller than VRAM", 250, 513, 1},
    };
    for (const BadCase& c : cases) {
        std::vector<uint8_t> bad(k_bytes, 0);
        if (c.u16) le_put_u16(&bad[c.offset], static_cast<uint16_t>(c.value));
        else le_put_u32(&bad[c.offset], c.value);
        le_put_u32(&bad[140], 1);  // collecting
        // The base is collecting 2 of 9 words. The field under test is skipped here so that its
        // bad value stays in place and is the one reason for the refusal.
        if (c.offset != 212) le_put_u32(&bad[212], 9);
        if (c.offset != 208) le_put_u32(&bad[208], 2);
        le_put_u32(&bad[96], 0);
        EXPECT_EQ(gpu_snapshot_read(bad.data(), k_bytes), 0) << c.name;
        EXPECT_EQ(save(), good) << c.name << ": the GPU keeps its state";
    }
    // A size of 0 by 0 passes in the all-zero section, where the state is 0, but not in state 2,
    // which is uploading.
    std::vector<uint8_t> zero_upload(k_bytes, 0);
    le_put_u32(&zero_upload[140], 2);
    EXPECT_EQ(gpu_snapshot_read(zero_upload.data(), k_bytes), 0) << "an upload of no pixels";
    // An accepted section re-sends the drawing area, so a count of 0 shows that the refusals came
    // before the renderer was told anything.
    EXPECT_EQ(recording_count("set_draw_area"), 0u);
}

}  // namespace
