// The PNG decoder of the window icon and the bezel artwork: images whose
// header declares more pixels than an image may have, or whose chunks declare
// more bytes than the file holds, are refused before a byte of them is decoded.
#include <gtest/gtest.h>

#include <string>

#include "tests/testkit/png_grey.h"
#include "video/png_decode.h"

namespace {

TEST(PngDecode, ImagesAboveThePixelLimitAreRefusedUndecoded) {
    struct Case {
        uint32_t w, h;
        const char* why;  // empty: decoded
    } cases[] = {
        {16000, 16000, "16000x16000 pixels, more than an image may have (33554432 pixels, 16384 a side)"},
        {16385, 1, "16385x1 pixels, more than an image may have (33554432 pixels, 16384 a side)"},
        {3, 2, ""},
    };
    for (const Case& c : cases) {
        const std::string png = png_grey(c.w, c.h, 0x80);
        // The bomb is small: only its header is read.
        if (c.w == 16000) {
            EXPECT_LT(png.size(), 300000u);
        }
        int w = 0, h = 0;
        std::string why;
        unsigned char* px =
            png_decode_rgba(reinterpret_cast<const unsigned char*>(png.data()), int(png.size()), &w, &h, &why);
        EXPECT_EQ(why, c.why) << c.w << "x" << c.h;
        EXPECT_EQ(px != nullptr, *c.why == '\0') << c.w << "x" << c.h;
        if (!px) continue;
        EXPECT_EQ(w, int(c.w));
        EXPECT_EQ(h, int(c.h));
        EXPECT_EQ(px[0], 0x80);
        EXPECT_EQ(px[3], 0xFF);
        png_decode_free(px);
    }

    std::string why;
    int w = 0, h = 0;
    // 356 bytes whose data chunk claims 1.5 GB: refused from the chunk's word, before any buffer is sized by it.
    const std::string claim = png_data_chunk_claiming_1_5_gb();
    ASSERT_EQ(claim.size(), 356u);
    EXPECT_EQ(png_decode_rgba(reinterpret_cast<const unsigned char*>(claim.data()), int(claim.size()), &w, &h, &why),
              nullptr);
    EXPECT_EQ(why, "chunk IDAT at byte 33 declares 1500000000 bytes, more than the 315 left in the file");

    const unsigned char junk[] = "not a picture";
    EXPECT_EQ(png_decode_rgba(junk, int(sizeof junk), &w, &h, &why), nullptr);
    EXPECT_FALSE(why.empty());
}

}  // namespace
