// The host frame's hold on the presenter's frame blending: a movie suspends it
// and ordinary play afterwards takes it up again.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "core/psx_cycles.h"
#include "devices/mdec.h"
#include "video/display_cadence.h"
#include "video/gl_presenter.h"
#include "video/host_frame.h"
#include "video/presenter_settings.h"
#include "video/video_state.h"

namespace {
std::vector<int> s_suspends;  // every value the host frame handed the presenter
void record_suspend(int on) { s_suspends.push_back(on); }
void present_nothing(int, int, int, int, int, int) {}

struct HostFrameBlend : ::testing::Test {
    void SetUp() override {
        gpu_init();
        gpu_write_gp1(0x00000000);
        gpu_write_gp1(0x03000000);                            // display on
        gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260u);  // 320 dots
        gpu_write_gp1(0x07000000 | (256u << 10) | 16u);       // 240 lines
        gpu_write_gp1(0x08000000 | 0x01);                     // 320 wide, 15-bit
        GlPresenterOps ops{};
        ops.set_interpolation_suspended = record_suspend;
        ops.present_vram = present_nothing;
        gl_presenter_set_ops(&ops);
        g_gl_active = 1;
        g_gl_fbo_present = 1;
        g_headless = 0;
        g_frame_period_ms = 0;
        g_low_latency_input = 0;
        g_ws_engaged = 1;  // 4:3 output: an ordinary frame is a canonical one
        s_suspends.clear();
    }
    void TearDown() override {
        gl_presenter_set_ops(nullptr);
        g_gl_active = 0;
        g_headless = 1;
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    }
    int frame(int movie) {
        // A colour decode this very cycle, or none for a long while.
        mdec_last_color_decode_cycle = movie ? int64_t(psx_cycle_count) : MDEC_NEVER_DECODED;
        s_suspends.clear();
        sdl_vblank_present_body();
        return s_suspends.empty() ? -1 : s_suspends.back();
    }
};
}  // namespace

TEST_F(HostFrameBlend, AMovieSuspendsBlendingAndOrdinaryPlayResumesIt) {
    EXPECT_EQ(frame(0), 0) << "ordinary play blends";
    EXPECT_EQ(frame(1), 1) << "movie frames are shown as they are";
    EXPECT_EQ(frame(1), 1);
    EXPECT_EQ(frame(0), 0) << "blending resumes once the movie is over";
    gpu_write_gp1(0x08000000 | 0x10 | 0x01);  // 24-bit display: a movie even between decodes
    EXPECT_EQ(frame(0), 1);
    gpu_write_gp1(0x08000000 | 0x01);
    EXPECT_EQ(frame(0), 0);
}
