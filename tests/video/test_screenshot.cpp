// PNG writer (checked by an independent decoder) and the screenshot mailbox.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Each test file keeps its own copy of the decoder.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "tests/testkit/temp_dir.h"
#include "video/png_writer.h"
#include "video/present_shot.h"
#include "video/video_state.h"

namespace {

// Encodes generated RGB images and checks the result twice, by reading the PNG bytes directly and
// by decoding them with stb_image. The other half drives the screenshot mailbox: a request stores
// a path, a take hands it out once, and a completion publishes the outcome and advances the
// sequence number. The mailbox and the display flags are shared by the tests, so each one leaves
// no request pending and puts the flags back.
std::vector<uint8_t> gradient(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 3);
    return rgb;
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Lengths of the stored deflate blocks in the IDAT chunk of one of our files.
std::vector<size_t> stored_blocks(const std::vector<uint8_t>& png) {
    // Comes to 43. The 25 bytes of IHDR are length 4, type 4, data 13 and CRC 4.
    size_t at = 8 + 25 + 8 + 2;  // signature, IHDR, IDAT header, zlib header
    std::vector<size_t> lens;
    for (;;) {
        // A stored block opens with five bytes: a flag byte whose low bit marks the last block,
        // then the length and its complement, both little-endian. The walk works only while the
        // stream holds nothing but stored blocks.
        const bool last = png[at] & 1;
        const size_t len = png[at + 1] | size_t(png[at + 2]) << 8;
        EXPECT_EQ(len ^ 0xFFFFu, png[at + 3] | size_t(png[at + 4]) << 8);
        lens.push_back(len);
        at += 5 + len;
        if (last) return lens;
    }
}

}  // namespace

TEST(PngWriter, DecodesToTheSameImageAcrossBlockBoundaries) {
    struct Case { uint32_t w, h; size_t bytes; std::vector<size_t> blocks; };
    // A row is one filter byte plus three bytes a pixel. 1x1 gives 4 bytes, and the file is 8 + 25
    // + 27 + 12 = 72. 200x200 gives 200 * 601 = 120200, which exceeds the 65535 a block can hold
    // and leaves 54665 for a second. Zero bytes or an empty list skips that check.
    const Case cases[] = {
        {1, 1, 72, {4}},
        {200, 200, 0, {65535, 54665}},  // 120,200 filtered bytes
        {640, 480, 0, {}},              // many blocks, Adler sums folded many times
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::vector<uint8_t> rgb = gradient(c.w, c.h);
        std::vector<uint8_t> png;
        ASSERT_EQ(png_encode_rgb(rgb.data(), c.w, c.h, png), 1);
        if (c.bytes) {
            EXPECT_EQ(png.size(), c.bytes);
        }
        if (!c.blocks.empty()) {
            EXPECT_EQ(stored_blocks(png), c.blocks);
        }
        EXPECT_EQ(be32(png, 16), c.w);
        EXPECT_EQ(be32(png, 20), c.h);

        int w = 0, h = 0, n = 0;
        stbi_uc* px = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, int(c.w));
        EXPECT_EQ(h, int(c.h));
        // stb_image reports the channels of the file here, not the 3 requested, so this shows that
        // no alpha was written.
        EXPECT_EQ(n, 3);
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), px));
        stbi_image_free(px);
    }
}

TEST(PngWriter, ChunkCrcsMatchTheStandardCheckValue) {
    std::vector<uint8_t> png;
    const uint8_t px[3] = {1, 2, 3};
    ASSERT_EQ(png_encode_rgb(px, 1, 1, png), 1);
    // An empty chunk takes 12 bytes, length, type and CRC, so the CRC starts 8 bytes in.
    const size_t iend = png.size() - 12;
    EXPECT_EQ(be32(png, iend + 8), 0xAE426082u);  // CRC of an empty IEND chunk
}

TEST(PngWriter, RefusesEmptyImagesAndReportsFailedWrites) {
    std::vector<uint8_t> png;
    const uint8_t px[3] = {};
    EXPECT_EQ(png_encode_rgb(px, 0, 1, png), 0);
    EXPECT_EQ(png_encode_rgb(nullptr, 1, 1, png), 0);
    EXPECT_TRUE(png.empty());
    FILE* full = std::fopen("/dev/full", "wb");
    if (full) {
        // Without a buffer the write error shows up inside png_write_rgb; with one it could wait
        // until fclose.
        std::setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_EQ(png_write_rgb(full, px, 1, 1), 0);
        std::fclose(full);
    }
}

TEST(PresentShot, RequestsAreRefusedWithoutAPathAWindowOrOnVulkan) {
    char buf[64];
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_request(""), 0);
    g_headless = 1;
    EXPECT_EQ(present_shot_request("a.png"), 0);
    g_headless = 0;
    g_vk_active = 1;
    EXPECT_EQ(present_shot_request("a.png"), 0);
    g_vk_active = 0;
    // Shows that none of the refused requests was left pending.
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
}

TEST(PresentShot, LaterRequestReplacesPendingOneAndPathIsCut) {
    char buf[8];
    ASSERT_EQ(present_shot_request("first.png"), 1);
    ASSERT_EQ(present_shot_request("second.png"), 1);
    // A take without a usable buffer fails but must not use up the request, which the third take
    // still finds.
    EXPECT_EQ(present_shot_take(nullptr, 8), 0);
    EXPECT_EQ(present_shot_take(buf, 0), 0);
    ASSERT_EQ(present_shot_take(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "second.");
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);  // taken once

    const std::string longest(600, 'x');
    char big[1024];
    ASSERT_EQ(present_shot_request(longest.c_str()), 1);
    ASSERT_EQ(present_shot_take(big, sizeof big), 1);
    // The buffer has room for all 600 characters, so the cut to 511 comes from the mailbox itself.
    EXPECT_EQ(std::string(big), std::string(511, 'x'));
}

TEST(PresentShot, OutcomeIsPublishedWithTheSequence) {
    // Compared relative to this value, because earlier completions in the same process also count.
    const uint32_t seq = present_shot_seq();
    std::thread t([] { present_shot_done(1); });
    t.join();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    present_shot_done(0);
    EXPECT_EQ(present_shot_seq(), seq + 2);
    EXPECT_EQ(present_shot_ok(), 0);
}
