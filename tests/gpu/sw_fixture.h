// Common set-up of the software rasterizer tests: a VRAM of our own handed over
// through init, scale 1.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "gpu/sw_renderer.h"

class SwRaster : public ::testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);

    void SetUp() override { sw_renderer_init(vram.data()); }
    void TearDown() override { sw_renderer_set_scale(1); }

    uint16_t& px(int x, int y) { return vram[(y & 511) * 1024 + (x & 1023)]; }
    static uint16_t hr(int x, int y) { return g_hr[static_cast<size_t>(y) * g_hr_w + x]; }

    // Pixels of VRAM that differ from 0 in the rectangle [0, w) x [0, h).
    std::vector<std::pair<int, int>> covered(int w = 64, int h = 64) {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (px(x, y)) out.push_back({x, y});
        return out;
    }
};

static inline uint16_t rgb15(int r, int g, int b) { return static_cast<uint16_t>(r | (g << 5) | (b << 10)); }
