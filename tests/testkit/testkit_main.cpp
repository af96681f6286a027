#include <gtest/gtest.h>

#include "tests/testkit/fakes.h"

namespace {
// Every test starts with the fakes at their defaults and an empty spy log.
class FakesResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { fakes_reset(); }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork: the child inherits the test's temporary working
    // directory, so the parent can read the report files a fatal path wrote.
    GTEST_FLAG_SET(death_test_style, "fast");
    ::testing::UnitTest::GetInstance()->listeners().Append(new FakesResetListener);
    return RUN_ALL_TESTS();
}
