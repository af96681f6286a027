// Backdrop value hooks: edge values at the interpreter's backdrop sites and X
// coordinates stored at backdrop store sites.
#include "exec/interp_ws_services.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws_backdrop.h"
#include "tests/gpu/ws_fixture.h"

namespace {

// The margin, the interpreter flag, the trace ring and the hook switches are globals, so they are
// reset for each test.
class WsBackdrop : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        hres1 = 1;  // 320-pixel display
        g_ws_bd_margin = 0;
        g_ws_bd_from_interp = 0;
        trace_ring_clear(s_bd_ring);
        gpu_ws_set_auto_hooks(0, 0);
    }
    void TearDown() override {
        g_ws_bd_margin = 0;
        gpu_ws_set_auto_hooks(0, 0);
        WsTest::TearDown();
    }
    // Mode 2 is native wide. The full-2D switch lets widening apply without evidence of 3D
    // drawing, which these tests do not provide.
    static void native_wide_16_9() {
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
    }
};

// The right edge moves out by adding the margin and the left edge by subtracting it. Margin -1 is
// special and gives the extreme values 0x7FFF and 0. The result is unsigned, so 3 - 7 becomes
// 0xFFFFFFFC.
TEST_F(WsBackdrop, ValueMovesByTheDebugMarginOnlyWhileNativeWide) {
    struct {
        const char* what;
        int mode, auto_backdrop, margin;
        uint32_t value;
        int right;
        uint32_t expect;
    } cases[] = {
        {"widescreen off", 0, 1, 7, 100, 1, 100},
        {"squeeze", 1, 1, 7, 100, 1, 100},
        {"no automatic backdrop", 2, 0, 7, 100, 1, 100},
        {"margin 0", 2, 1, 0, 100, 1, 100},
        {"margin -1 right", 2, 1, -1, 100, 1, 0x7FFF},
        {"margin -1 left", 2, 1, -1, 100, 0, 0},
        {"margin 7 right", 2, 1, 7, 100, 1, 107},
        {"margin 7 left", 2, 1, 7, 100, 0, 93},
        {"margin 7 left wraps", 2, 1, 7, 3, 0, 0xFFFFFFFCu},
    };
    for (const auto& c : cases) {
        gpu_ws_configure(16, 9, 0, 0, c.mode);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_auto_hooks(0, c.auto_backdrop);
        g_ws_bd_margin = c.margin;
        const int on = c.mode == 2 && c.auto_backdrop;
        EXPECT_EQ(psx_ws_backdrop_preload(), on) << c.what;
        // Marks the call as coming from the interpreter, which keeps the hook from writing a trace
        // record of its own.
        g_ws_bd_from_interp = 1;
        EXPECT_EQ(psx_ws_backdrop_value(c.value, c.right, 3), c.expect) << c.what;
        EXPECT_EQ(g_ws_bd_from_interp, on ? 0 : 1) << c.what << ": the flag is consumed only while the hooks apply";
    }
    EXPECT_EQ(trace_ring_total(s_bd_ring), 0u) << "the interpreter writes its own records";
}

TEST_F(WsBackdrop, ValueFromOverlayCodeLeavesATraceRecord) {
    native_wide_16_9();
    gpu_ws_set_auto_hooks(0, 1);
    g_ws_bd_margin = 4;
    frame(6000);
    // The interpreter flag is clear, so the hook records the call itself. The left edge gives 200
    // - 4 = 196, and the third argument -9 appears in the record as a word count of 9.
    EXPECT_EQ(psx_ws_backdrop_value(200, 0, static_cast<uint32_t>(-9)), 196u);
    ASSERT_EQ(trace_ring_total(s_bd_ring), 1u);
    const WsBackdropRecord& r = *trace_ring_at(s_bd_ring, 0);
    EXPECT_EQ(r.frame, 6000u);
    EXPECT_EQ(r.pc, 0u);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.word_count, 9);
    EXPECT_EQ(r.before, 200);
    EXPECT_EQ(r.after, 196);
    EXPECT_EQ(r.ext | r.cam | r.cnt, 0);
    EXPECT_EQ(r.base | r.dl, 0u);
}

// The distance from the centre, 160, shrinks to three quarters and the result is rounded to the
// nearest pixel: 0 gives 160 - 120 = 40, and 163 gives 162.25, so 162. Only the low 16 bits of the
// input count, so 0x10005 is treated as 5.
TEST_F(WsBackdrop, XIsSqueezedAboutTheDisplayCentre) {
    squeeze_16_9();
    struct {
        int32_t x, expect;
    } cases[] = {{0, 40}, {320, 280}, {160, 160}, {162, 162}, {163, 162}, {0x10000 + 5, 44}, {-40, 10}};
    for (const auto& c : cases) EXPECT_EQ(psx_ws_backdrop_x(c.x), c.expect) << c.x;
    widescreen_off();
    // Even with widescreen off the value is cut to 16 bits and sign-extended, so 0xFFFF comes back
    // as -1.
    EXPECT_EQ(psx_ws_backdrop_x(0x10005), 5);
    EXPECT_EQ(psx_ws_backdrop_x(0xFFFF), -1);
}

// The wide frame adds 53 pixels on each side, so 0 and 320 move to -53 and 373 while the centre
// stays put.
TEST_F(WsBackdrop, XIsStretchedOverTheWideFrame) {
    native_wide_16_9();
    if (ws_nw_offset() == 0) GTEST_SKIP() << "native-wide geometry not linked";
    EXPECT_EQ(psx_ws_backdrop_x(0), -53);
    EXPECT_EQ(psx_ws_backdrop_x(320), 373);
    EXPECT_EQ(psx_ws_backdrop_x(160), 160);
}

TEST_F(WsBackdrop, XIsUnchangedWhileTheFrameIsNative43) {
    // Squeeze is configured, yet the frame is presented as 4:3, so squeezing X here would distort
    // the backdrop.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(0);  // no 3D evidence: the gate holds
    ASSERT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_backdrop_x(0), 0);
    EXPECT_EQ(psx_ws_backdrop_x(320), 320);
}

}  // namespace
