// The thread program through our BIOS: threads A -> B -> A through the kernel's
// ChangeThread and finished threads handing back, in the default mode (one host
// stack) and with a host fiber per thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/tests/threads.h"
#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"

namespace {

struct ThreadsRun {
    ChildRun child;
    RunSummary summary;
    std::vector<uint32_t> words;
    std::string ram;
};

ThreadsRun run_threads(TempDir& dir, const std::vector<std::string>& env) {
    ThreadsRun r;
    r.child = child_run(dir.path(), GUESTRUN_THREADS,
                        {"--bios", VANDREL_BIOS_ROM, "--exe", THREADS_EXE, "--frames", "600", "--summary",
                         dir.file("summary.json"), "--dump-ram", dir.file("ram.bin")},
                        env);
    r.summary = summary_read(dir.file("summary.json"));
    r.ram = read_file(dir.file("ram.bin"));
    r.words.resize(THREADS_RESULTS_WORDS);
    if (r.ram.size() == 0x200000u)
        std::memcpy(r.words.data(), r.ram.data() + (THREADS_RESULTS_ADDR & 0x1FFFFF), THREADS_RESULTS_WORDS * 4);
    return r;
}

void expect_expected_steps(const ThreadsRun& r) {
    EXPECT_EQ(r.child.status, 0) << r.child.err;
    EXPECT_EQ(r.summary.string("exit_reason"), "returned");
    EXPECT_EQ(r.words[THREADS_W_MAGIC], THREADS_MAGIC);
    EXPECT_EQ(r.words[THREADS_W_STATE], 2u);
    EXPECT_EQ(r.words[THREADS_W_BAD], 0u);
    const uint32_t expected[] = THREADS_EXPECTED;
    ASSERT_EQ(r.words[THREADS_W_STEPS], THREADS_EXPECTED_STEPS);
    for (uint32_t i = 0; i < THREADS_EXPECTED_STEPS; ++i)
        EXPECT_EQ(r.words[THREADS_W_LOG + 2 * i], expected[i]) << "step " << i;
}

TEST(GuestrunThreads, FibersGiveTheSameGuestResultsAsTheDefaultMode) {
    TempDir hle_dir, fiber_dir;
    ThreadsRun hle = run_threads(hle_dir, {});
    ThreadsRun fiber = run_threads(fiber_dir, {"PSX_HLE_SCHEDULER=0"});
    expect_expected_steps(hle);
    expect_expected_steps(fiber);
    EXPECT_NE(fiber.child.out.find("LLE (host fibers)"), std::string::npos);
    EXPECT_EQ(fiber.words, hle.words);
    // The TCBs, the stacks and the kernel's data too: all of RAM.
    ASSERT_EQ(hle.ram.size(), 0x200000u);
    expect_same_ram(fiber.ram, hle.ram, 0);
    EXPECT_GT(hle.summary.number("thread_switches"), 0u);
    EXPECT_EQ(fiber.summary.number("thread_switches"), hle.summary.number("thread_switches"));
}

}  // namespace
