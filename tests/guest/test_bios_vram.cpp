// The shell's start-up picture through the real GPU and software renderer:
// drawn on a normal boot, absent when the boot skip leaves the shell out.
#include <gtest/gtest.h>

#include "exec/bios_hle.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "tests/guest/bios_fixture.h"

class BiosVram : public BiosMachine {
protected:
    void SetUp() override {
        BiosMachine::SetUp();
        gr_use_table(nullptr);
        gpu_init();
        gpu_reset_state(1);
    }
    static uint16_t px(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }
    static int drawn_pixels() {
        int n = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) n += px(x, y) != 0;
        return n;
    }
};

TEST_F(BiosVram, ShellPictureIsDrawnAndBootSkipLeavesVramBlank) {
    boot();
    EXPECT_EQ(drawn_pixels(), 320 * 240);  // the background fill covers the screen
    EXPECT_NE(px(160, 100), px(4, 4));      // the picture on it differs from the background
    EXPECT_NE(px(20, 210), px(4, 4));

    power_on();
    gpu_init();
    gpu_reset_state(1);
    psx_bios_hle_configure(0, 1);
    boot();
    EXPECT_EQ(drawn_pixels(), 0);
}
