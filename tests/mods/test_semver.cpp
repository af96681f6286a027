#include <gtest/gtest.h>

#include "mods/mod_semver.h"

namespace semver_tests {

using namespace VandrelV4;

TEST(Semver, Parse) {
    const SemanticVersion v = parse_semver("01.20.3-beta.1-x");
    EXPECT_TRUE(v.valid);
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 20);
    EXPECT_EQ(v.patch, 3);
    EXPECT_EQ(v.prerelease, "beta.1-x");
    EXPECT_TRUE(parse_semver("9223372036854775807.0.0").valid);
    EXPECT_TRUE(parse_semver("1.2.3-").valid);
    for (const char* bad : {"", "1.0", "1.2.3.4", "1.2.3.", "1..3", "+1.2.3", "1.2.3+x", " 1.2.3", "1.2.a",
                            "9223372036854775808.0.0", "-1.2.3"}) {
        EXPECT_FALSE(parse_semver(bad).valid) << bad;
    }
}

TEST(Semver, Compare) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"1.10.0", "1.9.0", 1},           // numeric, not byte order
        {"1.0.0-alpha", "1.0.0", -1},     // a release orders after its prereleases
        {"1.0.0-alpha", "1.0.0-beta", -1},
        {"1.0.0-beta.10", "1.0.0-beta.9", -1},  // prerelease compared whole, by bytes
        {"1.0.0", "01.0.0", 0},
        {"2.0.0", "10.0.0", -1},
        {"1.0", "1.0.0", -1},             // unparsable: byte order, prefix first
        {"1.0.0", "1.0", 1},
        {"abc", "abd", -1},
        {"\xff", "a", 1},                 // bytes compare unsigned
        {"1.2.3-", "1.2.3", 0},           // an empty prerelease is no prerelease
    };
    for (const Case& c : cases) {
        const int r = compare_semver(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(Semver, Satisfies) {
    struct Case {
        const char* version;
        const char* constraint;
        bool ok;
    };
    const Case cases[] = {
        {"0.0.1", "", true},
        {"anything", "*", true},
        {"1.5.0", "^1.2.0", true},
        {"2.0.0", "^1.2.0", false},
        {"1.1.9", "^1.2.0", false},
        {"0.9.0", "^0.2.0", true},        // no special rule for major 0
        {"1.2.0-rc", "^1.2.0", false},
        {"x", "^x", false},               // both sides must parse
        {"1.2.0", ">=1.2.0", true},
        {"1.1.0", ">=1.2.0", false},
        {"1.2.0", ">1.2.0", false},
        {"1.3.0", ">1.2.0", true},
        {"1.2.0", "<=1.2.0", true},
        {"1.2.0", "<1.2.0", false},
        {"1.10.0", "<1.9.0", false},
        {"2.0.0", ">= 1.0.0", true},      // blank kept: byte order "2" > " "
        {"1.0.0", "1.0.0", true},
        {"1.0.0", "=1.0.0", false},       // no equals operator
        {"01.0.0", "1.0.0", false},       // exact text only
        {"1.5.0", ">=1.0.0 <2.0.0", true}, // one operator: the rest is one text, compared by bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(version_satisfies(c.version, c.constraint), c.ok) << c.version << " / " << c.constraint;
    }
}

}  // namespace semver_tests
