// The kind readers take the whole text: a value out of its range or not of
// its kind is refused with a reason that names it, never cut, wrapped or
// defaulted; a value its rule clamps is taken as the nearer bound and said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/value_text.h"

namespace {

// Hostile forms each reader of a number meets: none of them is a number.
// (A NUL cannot stand inside a C string: the readers see the text before it,
// and the files' readers refuse a NUL before any value is read.)
const std::vector<std::string> k_not_numbers = {
    " 7", "7 ", "+7", "-0", "-0x0", "0x", "1e3", "\xEF\xBC\x97" /* full-width 7 */, "", "7\n", "\n7", "7x",
    std::string(299, '9') + "z",
};

TEST(ValueText, CountTakesWholeNumbersWithinTheRange) {
    const struct {
        std::string text;
        int64_t lo, hi;
        bool ok;
        int64_t value;
    } cases[] = {
        {"8", 4, 64, true, 8},
        {"0x10", 0, 100, true, 16},
        {"-1", -1, 9, true, -1},
        {"010", 0, 100, true, 10},  // decimal: a leading zero is no octal
        {"0X1f", 0, 100, true, 31},
        {"12", 0, 9, false, 0},
        {"-1", 0, 9, false, 0},
        {"1.5", 0, 9, false, 0},
        {"-", 0, 9, false, 0},
        {"-0", -1, 9, false, 0},  // a minus before zero names no negative number
        {"4294967296", 0, UINT32_MAX, false, 0},
        {"4294967295", 0, UINT32_MAX, true, UINT32_MAX},
        {"9223372036854775807", 0, INT64_MAX, true, INT64_MAX},
        {"9223372036854775808", 0, INT64_MAX, false, 0},
        {"-9223372036854775808", INT64_MIN, 0, true, INT64_MIN},
        {"-9223372036854775809", INT64_MIN, 0, false, 0},
        // Past 64 bits: refused, never wrapped to a small number in range.
        {"18446744073709551616", 0, 11, false, 0},
        {"18446744073709551617", 1, 99, false, 0},
        {"0x10000000000000008", 4, 120, false, 0},
        {"-18446744073709551617", -10, 10, false, 0},
        {std::string(300, '9'), 0, INT64_MAX, false, 0},
        {std::string(299, '0') + "7", 0, 11, true, 7},  // long, but seven
    };
    for (const auto& c : cases) {
        int64_t v = 777;
        std::string why;
        EXPECT_EQ(value_count(c.text.c_str(), "PSX_X", c.lo, c.hi, &v, &why), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        } else {
            EXPECT_EQ(v, 777) << c.text;
            EXPECT_EQ(why.rfind("PSX_X: \"", 0), 0u) << why;
            EXPECT_NE(why.find(c.lo == INT64_MIN ? "is not a whole number up to" : "is not a whole number from"),
                      std::string::npos)
                << why;
            EXPECT_LE(why.size(), k_value_shown_max + 100u) << "the text is quoted to its bound";
        }
    }
    for (const std::string& bad : k_not_numbers) {
        int64_t v = 777;
        EXPECT_FALSE(value_count(bad.c_str(), "PSX_X", -100, 100, &v, nullptr)) << bad;
        EXPECT_EQ(v, 777) << bad;
    }
}

TEST(ValueText, ClampedCountTakesTheNearerBoundAndSaysSo) {
    const struct {
        std::string text;
        int64_t lo, hi;
        bool ok, clamped;
        int64_t value;
    } cases[] = {
        {"30", 120, 1000000, true, true, 120},
        {"500", 4, 120, true, true, 120},
        {"8", 4, 120, true, false, 8},
        {"0x10000000000000008", 4, 120, true, true, 120},  // past 64 bits: above, not 8
        {"18446744073709551616", 0, 11, true, true, 11},
        {std::string(300, '9'), 1, 100, true, true, 100},
        {"-5", 4, 120, false, false, 0},  // no sign where the range holds none
        {"-0", 0, 4, false, false, 0},
        {"-50", -10, 10, true, true, -10},
        {"-18446744073709551617", -10, 10, true, true, -10},
        {"0", 1, UINT32_MAX, true, true, 1},
    };
    for (const auto& c : cases) {
        int64_t v = 777;
        bool clamped = false;
        std::string why;
        EXPECT_EQ(value_count_clamped(c.text.c_str(), "PSX_C", c.lo, c.hi, &v, &clamped, &why), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(why.find("(clamped to "), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(clamped, c.clamped) << c.text;
    }
    for (const std::string& bad : k_not_numbers) {
        int64_t v = 777;
        bool clamped = false;
        EXPECT_FALSE(value_count_clamped(bad.c_str(), "PSX_C", -100, 100, &v, &clamped, nullptr)) << bad;
    }
    EXPECT_EQ(value_clamp_note("PSX_RB_SELFCHECK_INTERVAL", "30", 120, 1000000, 120),
              "PSX_RB_SELFCHECK_INTERVAL: \"30\" is clamped to 120 (the range is 120 to 1000000)");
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

// The text is compared with the bounds as decimals, exactly, and its value is
// the double nearest to the whole text (not a sum of digits).
TEST(ValueText, DecimalComparesExactlyAndTakesTheNearestDouble) {
    const struct {
        std::string text;
        double lo, hi;
        bool ok;
        double value;
    } cases[] = {
        {"0.25", 0, 1, true, 0.25},
        {"1", 0, 1, true, 1},
        {"1.0000", 0, 1, true, 1},
        {".5", 0, 1, true, 0.5},
        {"0.3", 0, 1, true, 0.3},  // not 0.30000000000000004
        {"0.1", 0, 1, true, 0.1},
        {"0.7", 0, 0.7, true, 0.7},  // at its bound
        {"0.70", 0.7, 0.7, true, 0.7},
        {"0.7000000000000001", 0, 0.7, false, 0},
        {"0.70000000000000001", 0, 0.7, false, 0},  // just past: refused, though its double is the bound's
        {"1.00000000000000000001", 0, 1, false, 0},
        {"0.69999999999999999", 0.7, 1, false, 0},
        {"0.00001", 0, 1e-5, true, 1e-5},
        {"0.000011", 0, 1e-5, false, 0},
        {"-0.5", -1, 1, true, -0.5},
        {"-1.5", -1, 1, false, 0},
        {"-0.1", 0, 1, false, 0},
        {"-0", -1, 1, false, 0},
        {"-0.0", -1, 1, false, 0},
        {"1.5", 0, 1, false, 0},
        {"0." + std::string(298, '3'), 0, 1, true, 1.0 / 3.0},
        {"0x1", 0, 1, false, 0},
        {".", 0, 1, false, 0},
        {"0..5", 0, 1, false, 0},
        {"1e-1", 0, 1, false, 0},
        {"nan", 0, 1, false, 0},
        {"0.5x", 0, 1, false, 0},
    };
    for (const auto& c : cases) {
        double d = 9;
        std::string why;
        EXPECT_EQ(value_decimal(c.text.c_str(), "S", c.lo, c.hi, &d, &why), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(d, c.value) << c.text;
        } else {
            EXPECT_EQ(d, 9) << c.text;
            EXPECT_NE(why.find("is not a decimal number from"), std::string::npos) << why;
        }
    }
    for (const std::string& bad : k_not_numbers) {
        double d = 9;
        EXPECT_FALSE(value_decimal(bad.c_str(), "S", -100, 100, &d, nullptr)) << bad;
    }
}

TEST(ValueText, WhereAndQuoteBoundTheLine) {
    EXPECT_EQ(value_where("g.toml", 12, "exe"), "g.toml:12: exe");
    EXPECT_EQ(value_where("g.toml", 0, "exe"), "g.toml: exe");
    EXPECT_EQ(value_where(nullptr, 0, "--game"), "--game");
    const std::string q = value_quote(std::string(200, 'z').c_str());
    EXPECT_EQ(q, "\"" + std::string(k_value_shown_max, 'z') + "\"... (40 more bytes)");
    uint32_t v = 0;
    std::string why;
    EXPECT_FALSE(value_number32("0x180010000", "addr", PSX_NUMBER_HEX, &v, &why));
    EXPECT_EQ(why, "addr: \"0x180010000\" is not a hexadecimal number of at most 32 bits");
    EXPECT_TRUE(value_number32("010", "n", PSX_NUMBER_WHOLE, &v, &why));
    EXPECT_EQ(v, 10u);
    for (const std::string& bad : k_not_numbers)
        EXPECT_FALSE(value_number32(bad.c_str(), "n", PSX_NUMBER_WHOLE, &v, nullptr)) << bad;
    EXPECT_FALSE(value_number32("4294967296", "n", PSX_NUMBER_WHOLE, &v, nullptr));
}

// The one list grammar, as every list of the environment reads it.
TEST(ValueText, OneListGrammarTakesEverySeparatorAndNamesWhatItRefuses) {
    const struct {
        const char* text;
        std::vector<uint32_t> items;  // empty with `why` for a refused list
        const char* why;
    } cases[] = {
        {"1,2", {1, 2}, nullptr},
        {" 0x10,,0x20, ", {16, 32}, nullptr},  // empty items count for nothing
        {"1;2:3\t4\n5 6", {1, 2, 3, 4, 5, 6}, nullptr},
        // A list of single items is no list of ranges.
        {"0x80010000-0x80020000", {}, "\"0x80010000-0x80020000\" has a \"-\", but its items are single values, not "
                                      "ranges (commas or blanks separate them)"},
        {"16 - 32", {}, "\"16 - 32\" has a \"-\", but its items"},
        {"010", {10}, nullptr},
        {"", {}, nullptr},
        {",;:", {}, nullptr},
        {"1,zz", {}, "item \"zz\" of \"1,zz\" is not a number of at most 32 bits"},
        {"-5", {}, "item \"-5\" of \"-5\" is not a number of at most 32 bits"},
        {"1,-5", {}, "item \"-5\" of \"1,-5\" is not a number of at most 32 bits"},
        {"1--5", {}, "\"1--5\" has a \"-\", but its items"},
        {"1-", {}, "\"1-\" has a \"-\", but its items"},
        {"4294967296", {}, "item \"4294967296\" of \"4294967296\" is not a number of at most 32 bits"},
        {"18446744073709551617", {}, "item \"18446744073709551617\" of \"18446744073709551617\" is not a number"},
        {"1e3", {}, "item \"1e3\""},
        {"+7", {}, "item \"+7\""},
        {"\xEF\xBC\x97", {}, "item \"\xEF\xBC\x97\""},
        {"0x", {}, "item \"0x\""},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> got = {99};
        std::string why;
        const bool ok = value_list_u32(c.text, PSX_NUMBER_WHOLE, 0, 100, &got, &why);
        EXPECT_EQ(ok, c.why == nullptr) << c.text << ": " << why;
        if (ok) {
            EXPECT_EQ(got, c.items) << c.text;
        } else {
            EXPECT_EQ(got, std::vector<uint32_t>{99}) << c.text << ": a refusal leaves the list";
            EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        }
    }
    std::vector<uint32_t> got;
    std::string why;
    EXPECT_FALSE(value_list_u32("1,2,3", PSX_NUMBER_WHOLE, 2, 2, &got, &why));
    EXPECT_EQ(why, "\"1,2,3\" is not 2 items (it has 3)");
    // The debug server's numeric text is C notation.
    EXPECT_TRUE(value_list_u32("010 0x10", PSX_NUMBER_C, 0, 9, &got, &why));
    EXPECT_EQ(got, (std::vector<uint32_t>{8, 16}));

    // Words beside numbers; a range of two numbers, the first below the second.
    const ValueListRule rule = {PSX_NUMBER_WHOLE, 0xFFFFFFFFu, "a number of at most 32 bits", "all", true, 0, 9, false};
    std::vector<ValueListItem> items;
    ASSERT_TRUE(value_list_read("ALL;0x10", rule, &items, &why)) << why;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].word, 0);
    EXPECT_EQ(items[1].number, 16u);
    EXPECT_FALSE(value_list_read("alle", rule, &items, &why));
    EXPECT_EQ(why, "item \"alle\" of \"alle\" is not a number of at most 32 bits or all");
    uint32_t lo = 0, hi = 0;
    EXPECT_TRUE(value_list_range32("0x100 : 0x200", PSX_NUMBER_WHOLE, &lo, &hi, &why));
    EXPECT_EQ(lo, 0x100u);
    EXPECT_EQ(hi, 0x200u);
    // A range takes a '-' between its ends, and only there.
    EXPECT_TRUE(value_list_range32("0x80010000-0x80020000", PSX_NUMBER_WHOLE, &lo, &hi, &why)) << why;
    EXPECT_EQ(lo, 0x80010000u);
    EXPECT_EQ(hi, 0x80020000u);
    EXPECT_TRUE(value_list_range32("16 - 32", PSX_NUMBER_WHOLE, &lo, &hi, &why)) << why;
    EXPECT_EQ(lo, 16u);
    EXPECT_EQ(hi, 32u);
    EXPECT_FALSE(value_list_range32("1--5", PSX_NUMBER_WHOLE, &lo, &hi, &why));
    EXPECT_EQ(why, "item \"-5\" of \"1--5\" is not a number of at most 32 bits");
    EXPECT_FALSE(value_list_range32("1-,2", PSX_NUMBER_WHOLE, &lo, &hi, &why));
    EXPECT_EQ(why, "\"1-,2\" has a \"-\" that does not stand between two items");
    EXPECT_FALSE(value_list_range32("0x100", PSX_NUMBER_WHOLE, &lo, &hi, &why));
    lo = 0x100, hi = 0x200;
    EXPECT_FALSE(value_list_range32("5,5", PSX_NUMBER_WHOLE, &lo, &hi, &why));
    EXPECT_EQ(why, "\"5,5\" is not lo,hi with lo below hi (the range would hold no byte)");
    EXPECT_EQ(lo, 0x100u);
}

}  // namespace

// Whatever bytes a name or value holds, its line stays one line and shows
// them: the escapes can be read back to the bytes written.
TEST(ValueText, ShownEscapesEveryByteThatWouldBreakOrHideTheLine) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain/path name.bin", "plain/path name.bin"},
        {"a\nvandrel: forged", "a\\nvandrel: forged"},
        {"cr\r tab\t", "cr\\r tab\\t"},
        {"say \"hi\" \\ back", "say \\\"hi\\\" \\\\ back"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
        {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},  // UTF-8 as it is
        {"bad \xFF\xFE end", "bad \\xFF\\xFE end"},
        {"cut \xE6\x97", "cut \\xE6\\x97"},            // a character cut short
        {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},  // '/' written in two bytes
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
        {"c1 \xC2\x85 ls \xE2\x80\xA8 ps \xE2\x80\xA9", "c1 \\xC2\\x85 ls \\u2028 ps \\u2029"},
        // Direction controls and characters that show nothing, by their number;
        // their neighbours (U+2065's neighbours, U+2070) are kept.
        {"evil\xE2\x80\xAEgnp.exe", "evil\\u202Egnp.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
        {"z\xE2\x80\x8Bw\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\x8E\xE2\x80\x8F", "z\\u200Bw\\u200C\\u200D\\u200E\\u200F"},
        {"\xE2\x81\xA0\xE2\x81\xA4\xEF\xBB\xBF\xD8\x9C\xE1\xA0\x8E\xC2\xAD",
         "\\u2060\\u2064\\uFEFF\\u061C\\u180E\\u00AD"},
        {"tag \xF3\xA0\x80\x81 vs \xEF\xB8\x8F", "tag \\U000E0001 vs \\uFE0F"},
        {"kept \xE2\x80\x8A \xE2\x80\x90 \xE2\x80\xAF \xE2\x81\xB0 \xC2\xAC \xEF\xBB\xBE",
         "kept \xE2\x80\x8A \xE2\x80\x90 \xE2\x80\xAF \xE2\x81\xB0 \xC2\xAC \xEF\xBB\xBE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_shown(c.text), c.shown) << c.shown;
        EXPECT_EQ(value_quote(c.text), std::string("\"") + c.shown + "\"") << c.shown;
    }
    EXPECT_EQ(value_quote(static_cast<const char*>(nullptr)), "\"\"");
    // A long value is cut at a character, saying how much was left out.
    const std::string million(1000000, 'm');
    EXPECT_EQ(value_shown(million), std::string(k_value_shown_max, 'm') + "... (999,840 more bytes)");
    const std::string wide = std::string(k_value_shown_max - 1, 'w') + "\xC3\xA9" + "z";
    EXPECT_EQ(value_shown(wide), std::string(k_value_shown_max - 1, 'w') + "\xC3\xA9... (1 more byte)");
}

namespace {

// A scalar value as UTF-8, written here rather than by the reader under test.
std::string encoded(uint32_t cp) {
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    static const unsigned k_lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    const int n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    std::string out(1, static_cast<char>(k_lead[n] | (cp >> (6 * (n - 1)))));
    for (int k = n - 2; k >= 0; --k) out += static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F));
    return out;
}

}  // namespace

// Every character but the format characters, separators and noncharacters is
// kept as written; those are shown by number, from the table made from
// Unicode's data files, which holds at least the ones named here.
TEST(ValueText, ShownWritesEveryCharacterThatShowsNothingByItsNumber) {
    const struct {
        uint32_t lo, hi;
    } by_number[] = {
        {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
        {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
        {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFDD0, 0xFDEF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
        {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto& r : by_number)
        for (uint32_t cp = r.lo; cp <= r.hi; ++cp) EXPECT_TRUE(value_shown_by_number(cp)) << std::hex << cp;
    for (uint32_t plane = 0; plane <= 0x10; ++plane) {
        EXPECT_TRUE(value_shown_by_number(plane << 16 | 0xFFFE)) << plane;
        EXPECT_TRUE(value_shown_by_number(plane << 16 | 0xFFFF)) << plane;
    }
    // Their neighbours show themselves: a sign, a letter, the replacement character.
    for (const uint32_t cp : {0x0606u, 0x06DEu, 0x0892u, 0x2070u, 0xFDCFu, 0xFDF0u, 0xFFFCu, 0xFFFDu, 0x13440u, 0x1FFFDu})
        EXPECT_FALSE(value_shown_by_number(cp)) << std::hex << cp;

    // Over every scalar value: kept, an escape of its bytes, or its number.
    static const char k_hex[] = "0123456789ABCDEF";
    size_t kept = 0;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string text = encoded(cp), shown = value_shown(text);
        std::string want;
        if (cp == '\n' || cp == '\r' || cp == '\t' || cp == '"' || cp == '\\') {
            want = std::string("\\") + (cp == '\n' ? 'n' : cp == '\r' ? 'r' : cp == '\t' ? 't' : static_cast<char>(cp));
        } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            for (const char byte : text)
                want.append("\\x").append(1, k_hex[static_cast<unsigned char>(byte) >> 4]).append(1, k_hex[byte & 15]);
        } else if (value_shown_by_number(cp)) {
            const int digits = cp > 0xFFFF ? 8 : 4;
            want = cp > 0xFFFF ? "\\U" : "\\u";
            for (int d = digits - 1; d >= 0; --d) want += k_hex[(cp >> (4 * d)) & 15];
        } else {
            want = text;
            ++kept;
        }
        if (shown != want) {
            ADD_FAILURE() << "U+" << std::hex << cp << ": " << shown << " and not " << want;
            break;
        }
    }
    EXPECT_GT(kept, 1000000u);
}
