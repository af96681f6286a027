/*
 * Checks how switches and numbers are read from environment variables: first the on/off rules over
 * fixed texts, then readers that go through the process environment. The cached readers keep their
 * state in variables the test owns, where -1 stands for not read yet. The last test sets nothing
 * itself, so its two variables have to be in the environment before the process starts.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/psx_env.h"

namespace {

struct RuleCase {
    const char* value;  // null = unset
    int default_on, on_when_1, on_when_set, off_only_zero;
};

TEST(PsxEnvSwitches, RulesOverValues) {
    // Three of the expected columns follow the first character: "10" counts as on for ON_WHEN_1,
    // "0x1" is off even for DEFAULT_ON, and " 0" is on there because it begins with a blank.
    // OFF_ONLY_ZERO looks at the whole text, so "00" stays on.
    const RuleCase cases[] = {
        {nullptr, 1, 0, 0, 1}, {"", 1, 0, 0, 1},     {"0", 0, 0, 0, 0},  {"00", 0, 0, 0, 1},
        {"0x1", 0, 0, 0, 1},   {"1", 1, 1, 1, 1},     {"10", 1, 1, 1, 1}, {"2", 1, 0, 1, 1},
        {"yes", 1, 0, 1, 1},   {"off", 1, 0, 1, 1},   {" 0", 1, 0, 1, 1},
    };
    for (const RuleCase& c : cases) {
        const char* v = c.value ? c.value : "(unset)";
        EXPECT_EQ(psx_env_rule_eval(c.value, PSX_ENV_DEFAULT_ON), c.default_on) << v;
        EXPECT_EQ(psx_env_rule_eval(c.value, PSX_ENV_ON_WHEN_1), c.on_when_1) << v;
        EXPECT_EQ(psx_env_rule_eval(c.value, PSX_ENV_ON_WHEN_SET), c.on_when_set) << v;
        EXPECT_EQ(psx_env_rule_eval(c.value, PSX_ENV_OFF_ONLY_ZERO), c.off_only_zero) << v;
    }
}

TEST(PsxEnvSwitches, FlagIsReadOnceAndCached) {
    setenv("VANDREL_TEST_FLAG", "1", 1);
    int cache = -1;
    EXPECT_EQ(psx_env_flag(&cache, "VANDREL_TEST_FLAG", PSX_ENV_ON_WHEN_1), 1);
    setenv("VANDREL_TEST_FLAG", "0", 1);
    EXPECT_EQ(psx_env_flag(&cache, "VANDREL_TEST_FLAG", PSX_ENV_ON_WHEN_1), 1);
    // Putting -1 back forces a new read, which now finds the "0" set above.
    cache = -1;
    EXPECT_EQ(psx_env_flag(&cache, "VANDREL_TEST_FLAG", PSX_ENV_ON_WHEN_1), 0);
}

TEST(PsxEnvSwitches, RawValueAndNonEmptyValue) {
    unsetenv("VANDREL_TEST_RAW");
    EXPECT_EQ(psx_env_get("VANDREL_TEST_RAW"), nullptr);
    EXPECT_EQ(psx_env_nonempty("VANDREL_TEST_RAW"), nullptr);
    setenv("VANDREL_TEST_RAW", "", 1);
    EXPECT_STREQ(psx_env_get("VANDREL_TEST_RAW"), "");
    EXPECT_EQ(psx_env_nonempty("VANDREL_TEST_RAW"), nullptr);
    setenv("VANDREL_TEST_RAW", "a b", 1);
    EXPECT_STREQ(psx_env_nonempty("VANDREL_TEST_RAW"), "a b");
}

TEST(PsxEnvSwitches, WholeNumbersAreReadAsEveryCount) {
    struct {
        const char* value;
        int ok;
        int64_t n;
    } cases[] = {{"42", 1, 42}, {"0x1F", 1, 31}, {"010", 1, 10}, {"-5", 1, -5}, {"12abc", 0, 0}, {" 4", 0, 0}, {"", 0, 0}, {"x", 0, 0}};
    for (auto& c : cases) {
        setenv("VANDREL_TEST_NUM", c.value, 1);
        int64_t n = 0;
        EXPECT_EQ(psx_env_parse_i64("VANDREL_TEST_NUM", &n), c.ok) << c.value;
        // The number is compared only after a success; what a refusal leaves in n is not checked
        // here.
        if (c.ok) {
            EXPECT_EQ(n, c.n) << c.value;
        }
    }
    unsetenv("VANDREL_TEST_NUM");
    int state = -1;
    int64_t value = 0;
    EXPECT_EQ(psx_env_number(&state, &value, "VANDREL_TEST_NUM", 7), 7);
    setenv("VANDREL_TEST_NUM", "9", 1);
    // The fallback 7 was cached too, so the variable set since then is not seen.
    EXPECT_EQ(psx_env_number(&state, &value, "VANDREL_TEST_NUM", 7), 7);  // cached
}

}  // namespace

// An environment variant may set several variables at once.
TEST(TestEnvVariantEnv, SetsEveryVariable) {
    EXPECT_STREQ(std::getenv("VANDREL_PROBE_A"), "1");
    EXPECT_STREQ(std::getenv("VANDREL_PROBE_B"), "two=2");
}
