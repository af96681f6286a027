// The kind readers take the whole text: a value out of its range or not of
// its kind is refused with a reason that names it, never cut or defaulted.
#include <gtest/gtest.h>

#include "platform/value_text.h"

namespace {

TEST(ValueText, CountTakesWholeNumbersWithinTheRange) {
    const struct {
        const char* text;
        int64_t lo, hi;
        bool ok;
        int64_t value;
    } cases[] = {
        {"8", 4, 64, true, 8},        {"0x10", 0, 100, true, 16},   {"-1", -1, 9, true, -1},
        {"010", 0, 100, true, 10},    {"8x", 4, 64, false, 0},      {"12", 0, 9, false, 0},
        {"-1", 0, 9, false, 0},       {"", 0, 9, false, 0},         {" 1", 0, 9, false, 0},
        {"1.5", 0, 9, false, 0},      {"-", 0, 9, false, 0},        {"0x", 0, 9, false, 0},
        {"99999999999999999999999", 0, 9, false, 0},                {"+3", 0, 9, false, 0},
    };
    for (const auto& c : cases) {
        int64_t v = 777;
        std::string why;
        EXPECT_EQ(value_count(c.text, "PSX_X", c.lo, c.hi, &v, &why), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(v, c.value) << c.text;
        else {
            EXPECT_EQ(v, 777) << c.text;
            EXPECT_NE(why.find("PSX_X: \""), std::string::npos) << why;
            EXPECT_NE(why.find("is not a whole number from"), std::string::npos) << why;
        }
    }
}

TEST(ValueText, WordAndSwitchNameWhatTheyTake) {
    int i = -1;
    std::string why;
    EXPECT_TRUE(value_word("ja", "PSX_LANG", "en|ja", &i, &why));
    EXPECT_EQ(i, 1);
    EXPECT_FALSE(value_word("xx", "PSX_LANG", "en|ja", &i, &why));
    EXPECT_EQ(why, "PSX_LANG: \"xx\" is not en or ja");
    EXPECT_FALSE(value_word("j", "--renderer", "software|opengl|vulkan", &i, &why));
    EXPECT_EQ(why, "--renderer: \"j\" is not software, opengl or vulkan");

    bool on = false, given = false;
    EXPECT_TRUE(value_switch("1", "PSX_A", &on, &given, &why));
    EXPECT_TRUE(on && given);
    EXPECT_FALSE(value_switch("yes", "PSX_A", &on, &given, &why));  // read as off by a rule of "1" only
    EXPECT_FALSE(value_switch("10", "PSX_A", &on, &given, &why));
    EXPECT_TRUE(value_switch("0", "PSX_A", &on, &given, &why));
    EXPECT_TRUE(!on && given);
    EXPECT_TRUE(value_switch("", "PSX_A", &on, &given, &why));
    EXPECT_FALSE(given);
    EXPECT_FALSE(value_switch("maybe", "PSX_A", &on, &given, &why));
    EXPECT_NE(why.find("PSX_A: \"maybe\" is not a switch"), std::string::npos) << why;
}

TEST(ValueText, DecimalTakesAFractionWithinTheRange) {
    double d = 9;
    std::string why;
    EXPECT_TRUE(value_decimal("0.25", "S", 0, 1, &d, &why));
    EXPECT_DOUBLE_EQ(d, 0.25);
    EXPECT_TRUE(value_decimal("1", "S", 0, 1, &d, &why));
    EXPECT_TRUE(value_decimal(".5", "S", 0, 1, &d, &why));
    for (const char* bad : {"1.5", "-0.1", "0.5x", "", ".", "1e-1", "0..5", "nan"}) {
        EXPECT_FALSE(value_decimal(bad, "S", 0, 1, &d, &why)) << bad;
        EXPECT_NE(why.find("is not a decimal number from 0 to 1"), std::string::npos) << why;
    }
}

TEST(ValueText, WhereAndQuoteBoundTheLine) {
    EXPECT_EQ(value_where("g.toml", 12, "exe"), "g.toml:12: exe");
    EXPECT_EQ(value_where("g.toml", 0, "exe"), "g.toml: exe");
    EXPECT_EQ(value_where(nullptr, 0, "--game"), "--game");
    EXPECT_EQ(value_quote("a\tb"), "\"a?b\"");
    const std::string q = value_quote(std::string(200, 'z').c_str());
    EXPECT_EQ(q.size(), 64u + 5u);
    uint32_t v = 0;
    std::string why;
    EXPECT_FALSE(value_number32("0x180010000", "addr", PSX_NUMBER_HEX, &v, &why));
    EXPECT_EQ(why, "addr: \"0x180010000\" is not a hexadecimal number of at most 32 bits");
}

}  // namespace
