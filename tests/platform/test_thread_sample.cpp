/*
 * Samples one thread's stack from another and maps code addresses to the module holding them. The
 * target registers itself, then spins until the sampler has its frames.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/code_modules.h"
#include "platform/thread_sample.h"

namespace {

std::atomic<int> g_spin{1};

TEST(ThreadSample, AnotherThreadSamplesTheTargetsStack) {
    // Must come before the registration below, or there would be a target.
    EXPECT_EQ(platform_thread_sample(nullptr, 4), -1);  // no target yet
    ASSERT_EQ(platform_thread_sample_register_self(), 1);
    void* frames[64];
    EXPECT_EQ(platform_thread_sample(frames, 64), -1);  // the target cannot sample itself
    int got = -2;
    std::thread sampler([&] {
        // Stored before g_spin is cleared; the join then makes got and frames safe to read.
        got = platform_thread_sample(frames, 64);
        g_spin = 0;
    });
    // Keeps the target running in this function while it is sampled.
    while (g_spin.load()) {
    }
    sampler.join();
    ASSERT_GT(got, 1);
    // The frames lie in this program's code.
    uintptr_t base = 0;
    char path[512];
    // Index 1 exists because got is above 1.
    EXPECT_EQ(platform_code_module_of(reinterpret_cast<uintptr_t>(frames[1]), &base, path, sizeof path), 1);
    EXPECT_NE(base, 0u);
}

TEST(CodeModules, ExecutableTextAndForeignAddresses) {
    uintptr_t base = 0, lo = 0, hi = 0;
    ASSERT_EQ(platform_exe_text_bounds(&base, &lo, &hi), 1);
    uintptr_t here = reinterpret_cast<uintptr_t>(&platform_exe_text_bounds);
    EXPECT_TRUE(here >= lo && here < hi);
    EXPECT_LE(base, lo);
    char path[512];
    uintptr_t mbase = 0;
    EXPECT_EQ(platform_code_module_of(here, &mbase, path, sizeof path), 1);
    EXPECT_EQ(mbase, base);
    EXPECT_EQ(std::filesystem::canonical(path), std::filesystem::canonical("/proc/self/exe")) << path;
    int local = 0;
    // A stack address lies in no module, and mbase is reset to 0.
    EXPECT_EQ(platform_code_module_of(reinterpret_cast<uintptr_t>(&local), &mbase, path, sizeof path), 0);
    EXPECT_EQ(mbase, 0u);
}

}  // namespace
