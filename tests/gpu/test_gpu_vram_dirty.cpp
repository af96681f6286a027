/*
 * Checks the mask of changed VRAM rows, one bit per row in eight 64-bit words, which ignores marks
 * and reports all 512 rows as dirty while the global tracking switch is off.
 */
#include <gtest/gtest.h>

#include "gpu/gpu_vram_dirty.h"

TEST(VramDirty, TrackingOffReportsEverythingAndLeavesTheMask) {
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    gpu_vram_dirty_mark_rect(0, 3, 4, 4);
    gpu_vram_dirty_mark_rows(7, 2);
    gpu_vram_dirty_mark_all();
    gpu_vram_dirty_clear();
    for (int i = 0; i < 8; i++) EXPECT_EQ(gpu_vram_dirty_mask()[i], 0u);
}

// Turning tracking on starts with every row marked, so the test clears the mask before counting.
TEST(VramDirty, MarksWrapAndCount) {
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    // Row 511 is bit 63 of word 7; the second row wraps round to row 0, bit 0 of word 0.
    gpu_vram_dirty_mark_rect(0, 511, 16, 2);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    EXPECT_EQ(gpu_vram_dirty_mask()[7], 1ull << 63);
    EXPECT_EQ(gpu_vram_dirty_mask()[0], 1ull);
    gpu_vram_dirty_mark_rect(0, 5, 0, 10);  // empty
    gpu_vram_dirty_mark_rows(510, 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    gpu_vram_dirty_mark_rows(100, 3);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 5);
    gpu_vram_dirty_mark_rect(0, 0, 1, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_mask()[3], 0u);
}

TEST(VramDirty, VerifySwitchIsOffByDefault) { EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0); }

// Nothing here sets the variable: it must be in the environment already, so this test and the one
// above need separate runs.
TEST(VramDirtyVerifyEnv, VerifySwitchFollowsTheEnvironment) { EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 1); }
