// VBlank tick: call order, field flag, frame statistics, split-screen ages and
// the deferred present.
#include "core/interrupts.h"
#include "core/memory.h"
#include "mods/mod_runtime_hooks.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/testkit/fakes.h"

namespace {

// The callback, the mod hook and the owed present are globals that outlive a test, so each test
// starts by resetting them. i_stat starts at 0 so that a set bit 0 can be credited to the tick.
class GpuVblank : public GpuCore {
protected:
    void SetUp() override {
        GpuCore::SetUp();
        i_stat = 0;
        gpu_set_vblank_callback(nullptr);
        gpu_set_vblank_mod_hook(mod_runtime_on_vblank);
        gpu_vblank_clear_deferred_present();
    }
    void TearDown() override {
        // Removed before the base teardown, so that no later tick calls a function belonging to
        // this test.
        gpu_set_vblank_callback(nullptr);
        GpuCore::TearDown();
    }
    // Records the IRQ 0 bit as it stands at the moment of the call, which lets a test read the
    // order of interrupt and present from the log.
    static void present() { spy_record("present", i_stat & 1u); }
};

TEST_F(GpuVblank, HooksRunBeforeTheInterruptAndThePresentComesLast) {
    gpu_set_vblank_callback(present);
    gpu_vblank_tick();
    EXPECT_EQ(spy_names({"mod_runtime_on_vblank", "sio_olm_card_unstick_pump", "present"}),
              (std::vector<std::string>{"mod_runtime_on_vblank", "sio_olm_card_unstick_pump", "present"}));
    EXPECT_EQ(spy_log().back().a[0], 1u) << "IRQ 0 is raised before the present";
}

TEST_F(GpuVblank, WithoutCallbackTheTickStillRaisesIrq0) {
    gpu_vblank_tick();
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(spy_count("mod_runtime_on_vblank"), 1u);
}

// lcf goes 1, 0, 1, 0 over the four ticks. With interlace on, interlace_field takes lcf as it was
// before the toggle: the third tick copies 0 and the fourth copies 1.
TEST_F(GpuVblank, FieldFlagAlternatesAndInterlaceFieldFollowsOnlyWhenInterlaced) {
    gpu_vblank_tick();
    EXPECT_EQ(lcf, 1);
    EXPECT_EQ(interlace_field, 0);
    gpu_vblank_tick();
    EXPECT_EQ(lcf, 0);
    gpu_write_gp1(0x08000020);  // interlace on
    gpu_vblank_tick();
    EXPECT_EQ(interlace_field, 0) << "the old lcf";
    gpu_vblank_tick();
    EXPECT_EQ(interlace_field, 1);
}

TEST_F(GpuVblank, DrawOffsetStatisticsRollOnlyFromFramesThatHadAny) {
    g_doff_cnt_this = 3, g_doff_min_this = -8, g_doff_max_this = 40;
    gpustat_poll_count = 5;
    gpu_vblank_tick();
    EXPECT_EQ(g_doff_cnt_last, 3);
    EXPECT_EQ(g_doff_min_last, -8);
    EXPECT_EQ(g_doff_max_last, 40);
    EXPECT_EQ(g_doff_cnt_this, 0);
    // The running minimum and maximum restart at opposite extremes, so that the first draw offset
    // of the next frame replaces both.
    EXPECT_EQ(g_doff_min_this, 0x7FFFFFFF);
    EXPECT_EQ(g_doff_max_this, -2147483647);
    EXPECT_EQ(gpustat_poll_count, 0);
    gpu_vblank_tick();  // a frame without E5 keeps the last one
    EXPECT_EQ(g_doff_cnt_last, 3);
    EXPECT_EQ(g_doff_max_last, 40);
}

// An age counts ticks since that half of the screen was last seen, and a split is reported while
// both ages are at most 8.
TEST_F(GpuVblank, SplitAgesRestartOnADisplaySizeChangeAndSaturate) {
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    split_trace_this = GpuSplitTrace{1, 1, 320, 240};
    gpu_vblank_tick();
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 0);
    EXPECT_EQ(split_trace_last.display_w, 320);
    EXPECT_EQ(split_trace_this.display_w, 0) << "cleared for the next frame";
    // These frames have an empty trace with width 0. That does not count as a size change, so the
    // ages grow from 0 to 8 instead of restarting.
    for (int i = 0; i < 8; i++) gpu_vblank_tick();
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1) << "both ages 8";
    gpu_vblank_tick();
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0) << "age 9";

    // Ages gathered at 320 pixels say nothing about a 512-pixel display. The left half was seen in
    // this frame and gets 0; the right one goes to 255 instead of growing from 9 to 10.
    split_trace_this = GpuSplitTrace{1, 0, 512, 240};  // new size: the right half reads never
    gpu_vblank_tick();
    int split = -1, left = -1, right = -1;
    gpu_vertical_split_debug(&split, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 255);
    EXPECT_EQ(split, 0);
    // Each output is optional, so null pointers must be accepted.
    gpu_vertical_split_debug(nullptr, nullptr, nullptr);

    // The age has to stop at 255, since wrapping to 0 would make a half look freshly seen.
    split_recent_left_age = 254;
    gpu_vblank_tick();
    EXPECT_EQ(split_recent_left_age, 255);
    gpu_vblank_tick();
    EXPECT_EQ(split_recent_left_age, 255);
}

// Under netplay the tick does not call the callback but notes that a present is owed. The note is
// a flag, not a count, and a flush that is held back leaves it set, which is why the third flush
// below can still pay it.
TEST_F(GpuVblank, NetplayOwesThePresentAndTheFlushPaysIt) {
    gpu_set_vblank_callback(present);
    fake_state().netplay_active = 1;
    gpu_vblank_tick();
    gpu_vblank_tick();
    EXPECT_EQ(spy_count("present"), 0u);
    EXPECT_EQ(gpu_vblank_present_pending(), 1) << "one present owed, not two";

    fake_devices().sio_hold_present = 1;
    gpu_vblank_flush_present();
    EXPECT_EQ(spy_count("present"), 0u) << "a card transaction holds it";
    fake_devices().sio_hold_present = 0;
    fake_state().rb_sticky_pc = 0x8006CD54u;
    gpu_vblank_flush_present();
    EXPECT_EQ(spy_count("present"), 0u) << "no present at that point";
    fake_state().rb_sticky_pc = 0;
    gpu_vblank_flush_present();
    EXPECT_EQ(spy_count("present"), 1u);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

TEST_F(GpuVblank, APresentThatReachesAnInterruptCheckDoesNotFlushRecursively) {
    // The callback is a lambda without captures, so it can reach only static state. The explicit
    // reset matters when the test is repeated in one process.
    static int s_calls;
    s_calls = 0;
    gpu_set_vblank_callback([] {
        // The second call must not arm another present, or the flush loop would never run out of
        // work.
        if (++s_calls > 1) return;
        gpu_vblank_arm_deferred_present();
        gpu_vblank_flush_present();
        EXPECT_EQ(s_calls, 1) << "the nested flush returned at once";
    });
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    gpu_vblank_flush_present();
    EXPECT_EQ(s_calls, 2) << "the debt made inside the present is paid by the same loop";
    EXPECT_EQ(gpu_vblank_present_pending(), 0);

    // A debt that was cleared before the flush must not reach the callback, so the count stays at
    // 2.
    gpu_vblank_arm_deferred_present();
    gpu_vblank_clear_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(s_calls, 2);
}

// The debt is dropped, not kept, so a callback installed afterwards is not called for an old
// frame.
TEST_F(GpuVblank, FlushWithoutCallbackDropsTheDebt) {
    gpu_vblank_arm_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

}  // namespace
