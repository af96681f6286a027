// The window's size from the display aspect, the configured width and the
// desktop's usable area.
#include <gtest/gtest.h>

#include "app/host_setup.h"

namespace {

TEST(HostWindowSize, FromAspectWidthAndUsableArea) {
    struct Case {
        int num, den, w0, usable_w, usable_h, w, h;
    } cases[] = {
        {4, 3, 300, 1920, 1040, 640, 480},     // at least 640 wide
        {4, 3, 4000, 1920, 1040, 1386, 1039},  // clamped to the width, then to the height
        {4, 3, 0, 1920, 1040, 1386, 1039},     // automatic: the usable width, then the height
        {4, 3, 800, 1920, 1040, 800, 600},
        {16, 9, 0, 1920, 1080, 1920, 1080},
        {4, 3, 0, 0, 0, 1280, 960},            // no usable-area information
        {4, 3, 700, 0, 0, 700, 525},
        {16, 9, 300, -1, -1, 640, 360},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        window_size_for(c.num, c.den, c.w0, c.usable_w, c.usable_h, &w, &h);
        EXPECT_EQ(w, c.w) << c.num << ":" << c.den << " w0=" << c.w0 << " usable " << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(h, c.h) << c.num << ":" << c.den << " w0=" << c.w0 << " usable " << c.usable_w << "x" << c.usable_h;
    }
}

}  // namespace
