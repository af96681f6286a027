#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/testkit/fakes.h"

namespace {
// Every test starts with the fakes at their defaults and an empty spy log.
class FakesResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { fakes_reset(); }
};
// The settings of an environment variant, "A=1|B=2" (see vandrel_test_env).
void apply_test_env() {
    const char* list = std::getenv("VANDREL_TEST_ENV");
    if (!list) return;
    std::string all(list);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('|', start);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(start, end - start);
        const size_t eq = item.find('=');
        if (eq != std::string::npos && eq > 0) setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
        start = end + 1;
    }
}
}  // namespace

int main(int argc, char** argv) {
    apply_test_env();
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork: the child inherits the test's temporary working
    // directory, so the parent can read the report files a fatal path wrote.
    GTEST_FLAG_SET(death_test_style, "fast");
    ::testing::UnitTest::GetInstance()->listeners().Append(new FakesResetListener);
    return RUN_ALL_TESTS();
}
