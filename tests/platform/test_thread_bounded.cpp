#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/host_clock.h"
#include "tests/platform/thread_hold.h"

// A thread done is joined at once; one still busy at the deadline is named in
// one line and left, its handle gone from the caller, and ends on its own later.
TEST(PlatformThreadBounded, JoinsAThreadDoneAndNamesAndLeavesOneStillBusy) {
    std::atomic<int> ran{0};
    PlatformThread* quick = platform_thread_start("the quick test thread", [&ran] { ran.store(1); });
    ASSERT_NE(quick, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform_thread_join_within(&quick, 5000));
    EXPECT_LT(ms_since(t0), 2000);
    EXPECT_EQ(quick, nullptr);
    EXPECT_EQ(ran.load(), 1);

    std::atomic<int> ended{0};
    PlatformThread* held = nullptr;
    {
        ThreadHold hold("the held test thread", 5000);
        held = platform_thread_start("the held test thread", [&ended] { ended.store(1); });
        ASSERT_NE(held, nullptr);
        PlatformThread* kept = held;
        testing::internal::CaptureStderr();
        t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(platform_thread_join_within(&held, 300));
        const long long took = ms_since(t0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "vandrel: the held test thread has not ended 300 ms after it was asked to; it is left\n");
        EXPECT_GE(took, 300);
        EXPECT_LT(took, 3000);
        EXPECT_EQ(held, nullptr) << "no one waits for it again";
        EXPECT_FALSE(platform_thread_done(kept));
        // Released, it ends on its own.
        platform_thread_hold_for_test(nullptr);
        for (int i = 0; i < 400 && !platform_thread_done(kept); ++i) platform_sleep_ms(5);
        EXPECT_TRUE(platform_thread_done(kept));
    }
    EXPECT_EQ(ended.load(), 1);
}
