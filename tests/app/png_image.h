// A PNG the program wrote (a screenshot, a picture the test driver saved),
// decoded to RGBA for pixel comparisons.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/app/vandrel_install.h"
#include "video/png_decode.h"

struct PngImage {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // 0xRRGGBB.
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // The colour with five bits per channel, as VRAM holds it.
    uint32_t rgb5(int x, int y) const { return at(x, y) & 0xF8F8F8u; }
};

// Empty (0 x 0) when the file is missing or not a PNG.
inline PngImage load_png(const std::string& path) {
    const std::string bytes = read_file(path);
    PngImage img;
    unsigned char* px = png_decode_rgba(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                        &img.w, &img.h);
    if (px) {
        img.rgba.assign(px, px + size_t(img.w) * img.h * 4);
        png_decode_free(px);
    }
    return img;
}
