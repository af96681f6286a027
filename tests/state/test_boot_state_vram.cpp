// Uncompressed snapshots with VRAM row tracking keep a mirror and copy only
// the rows that changed; the snapshot must still hold the whole, current VRAM.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu_vram_dirty.h"
#include "tests/state/machine_fixture.h"

namespace {

class VramMirrorTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        boot_state_vram_mirror_reset();
        gpu_vram_dirty_set_tracking(1);
    }
    void TearDown() override {
        gpu_vram_dirty_set_tracking(0);
        MachineTest::TearDown();
    }
    static void paint(int y, uint16_t colour) {
        std::vector<uint16_t> rows(64 * 4, colour);
        gr_vram_transfer_in(0, y, 64, 4, rows.data());
    }
};

TEST_F(VramMirrorTest, RawSavesCopyOnlyDirtyRows) {
    paint(10, 0x1111);
    save(true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);  // first save fills the mirror

    paint(200, 0x2222);
    std::vector<uint8_t> snap = save(true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 4u);
    const uint32_t av = netplay_av_digest();

    paint(300, 0x3333);
    ASSERT_EQ(load(snap), 1);
    EXPECT_EQ(netplay_av_digest(), av);

    save(false);  // compressed saves read VRAM whole
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
}

// A write the tracker missed is caught by the verification and the mirror refilled.
class VramVerifyEnv : public VramMirrorTest {};

TEST_F(VramVerifyEnv, MissedWriteIsCaughtAndMirrorRefilled) {
    save(true);
    gpu_get_vram()[1024 * 100] = 0x7FFF;  // behind the tracker's back
    testing::internal::CaptureStderr();
    std::vector<uint8_t> snap = save(true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("VRAM dirty VERIFY FAIL dirty_rows=0 incr=1"), std::string::npos);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    gpu_get_vram()[1024 * 100] = 0;
    ASSERT_EQ(load(snap), 1);
    EXPECT_EQ(gpu_get_vram()[1024 * 100], 0x7FFF);
}

}  // namespace
