/*
 * Checks how features, options and resources are read from a manifest, and how the text of an
 * option value is parsed and judged. The manifest tests join small pieces of text, read them
 * through the shared fixture and compare the stored package or the exact message with its line
 * number, so the length of each piece matters. The last two tests need no manifest: they call
 * parse_canonical_int64 and valid_option_value directly, up to the limits of 64-bit integers.
 */
#include <gtest/gtest.h>

#include "mods/mod_manifest_read.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_value_rules.h"
#include "tests/mods/manifest_fixture.h"

namespace manifest_features_tests {

using namespace VandrelV4;
using namespace manifest_fixture;

namespace {

const std::string k_v5 = "format_version = 5\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n" + k_target;
const std::string k_feature_a = "[[feature]]\nid = \"a\"\nname = \"A\"\n";
const std::string k_feature_b = "[[feature]]\nid = \"b\"\nname = \"B\"\n";

std::string option(const std::string& feature, const std::string& id, const std::string& body) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"L\"\n" + body + "\n";
}
std::string boolean(const std::string& feature, const std::string& id, const std::string& extra = "") {
    return option(feature, id, "type = \"boolean\"\n" + extra);
}
std::string integer(const std::string& bounds) { return option("a", "n", "type = \"integer\"\n" + bounds); }

}  // namespace

TEST(ManifestFeatures, FeaturesOptionsAndResourcesAreRead) {
    // Three entries share the id "off": an option in a, an option in b and a resource in b. Option
    // ids need to be unique only within their feature, and resources are counted apart from
    // options. mode names off in disabled_by before off is declared. The empty option and choice
    // labels are accepted, unlike an empty resource label.
    const Result r = read(k_v5 + R"(
[[feature]]
id = "a"
name = "A"
group = "Look"
default_enabled = true
[[feature]]
id = "b"
name = "B"
hidden = "yes"
[[option]]
feature = "a"
id = "speed"
label = ""
type = "integer"
min = -4
max = 8
step = "x"
default = 2
[[option]]
feature = "a"
id = "mode"
label = "Mode"
type = "choice"
default = "fast"
disabled_by = "off"
[[option.choice]]
value = ""
label = ""
[[option.choice]]
value = "fast"
label = "Fast"
[[option]]
feature = "a"
id = "off"
label = "Off"
type = "boolean"
default = true
[[option]]
feature = "b"
id = "off"
label = "Off"
type = "boolean"
default = "true"
[[resource]]
feature = "b"
id = "off"
label = "Music"
format = "folder"
file_patterns = ["*.wav"]
required = true
)");
    ASSERT_TRUE(r.ok) << r.error;
    const ModPackage& p = r.package;
    ASSERT_EQ(p.features.size(), 2u);
    EXPECT_TRUE(p.features[0].default_enabled);
    EXPECT_EQ(p.features[0].group, "Look");
    EXPECT_FALSE(p.features[1].hidden);  // lenient: a string reads as false
    EXPECT_FALSE(p.features[1].legacy);
    ASSERT_EQ(p.options.size(), 4u);
    EXPECT_EQ(p.options[0].type, ModOptionType::integer);
    EXPECT_EQ(p.options[0].step, 1);  // lenient: a string reads as 1
    // Defaults are kept as text whatever the option type, so the integer 2 becomes "2".
    EXPECT_EQ(p.options[0].default_value, "2");
    EXPECT_EQ(p.options[1].choices.size(), 2u);
    EXPECT_EQ(p.options[1].default_value, "fast");
    EXPECT_EQ(p.options[2].default_value, "false");  // a TOML boolean is not the text "true"
    EXPECT_EQ(p.options[3].default_value, "true");
    ASSERT_EQ(p.resources.size(), 1u);
    EXPECT_EQ(p.resources[0].format, "folder");
    EXPECT_TRUE(p.resources[0].file_patterns.empty());
    EXPECT_TRUE(p.resources[0].required);

    // The two options named off have different defaults, "false" in a and "true" in b, so the
    // value proves that the lookup goes by feature as well as id.
    ASSERT_NE(VandrelV4::find_option(p, "b", "off"), nullptr);
    EXPECT_EQ(VandrelV4::find_option(p, "b", "off")->default_value, "true");
}

TEST(ManifestFeatures, LegacyPackageOwnsEverythingThroughTheImplicitFeature) {
    // With no [[feature]] in the text, the package gets a single feature named legacy. In a
    // package with features the owner "other" would be refused as unknown.
    const Result r = read(k_v5 + boolean("other", "x") + "[[resource]]\nid = \"r\"\nlabel = \"R\"\n");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.package.features.size(), 1u);
    EXPECT_EQ(r.package.options[0].feature, "legacy");  // its own feature key is not read
    EXPECT_EQ(r.package.resources[0].feature, "legacy");
    EXPECT_EQ(r.package.resources[0].format, "file");
}

TEST(ManifestFeatures, IntegerBoundsAndDefaults) {
    // A refused one names the key that breaks the bounds, with its line.
    struct Case {
        const char* bounds;
        bool ok;
        const char* message = "";
    };
    // A default must be min plus a whole number of steps: with min 0 and step 5, 10 fits and 3
    // does not. Without step, 1 is used. In the full-range row with step 2 the distance from min
    // to default is 18446744073709551614, too large for int64_t but within uint64_t; it is even,
    // so the default is valid.
    const Case cases[] = {
        {"min = 0\nmax = 10\nstep = 5\ndefault = 0", true},
        {"min = 0\nmax = 10\nstep = 5\ndefault = 5", true},
        {"min = 0\nmax = 10\nstep = 5\ndefault = 10", true},
        {"min = 0\nmax = 10\nstep = 5\ndefault = 3", false,
         "line 18: default = 3: invalid integer bounds/default (default is not min 0 plus a multiple of step 5)"},
        {"min = 0\nmax = 10\nstep = 5\ndefault = 11", false,
         "line 18: default = 11: invalid integer bounds/default (default is outside min to max, 0 to 10)"},
        {"min = 0\nmax = 10\nstep = 0\ndefault = 0", false,
         "line 17: step = 0: invalid integer bounds/default (step is below 1)"},
        {"min = 0\nmax = 10\nstep = -1\ndefault = 0", false,
         "line 17: step = -1: invalid integer bounds/default (step is below 1)"},
        {"min = 0\nmax = 10\ndefault = 7", true},
        {"min = 3\nmax = 2\ndefault = 3", false, "line 15: min = 3: invalid integer bounds/default (min is "
            "above max = 2)"},
        {"min = -9223372036854775808\nmax = 9223372036854775807\nstep = 2\ndefault = 9223372036854775806", true},
        {"min = -9223372036854775808\nmax = 9223372036854775807\ndefault = 9223372036854775807", true},
    };
    for (const Case& c : cases) {
        const Result r = read(k_v5 + k_feature_a + integer(c.bounds));
        EXPECT_EQ(r.ok, c.ok) << c.bounds << "\n" << r.error;
        if (!c.ok) {
            EXPECT_EQ(message(r), c.message) << c.bounds;
        }
    }
}

TEST(ManifestFeatures, RuleViolationsReportTheirMessage) {
    const std::string v4 = "format_version = 4\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n" + k_target;
    // An empty feature array is not the same as no feature key: the package is refused instead of
    // being read as legacy. An option that disables itself needs a rule of its own, because x is a
    // boolean in the same feature and would pass the general one.
    expect_rule_messages({
        {k_v5 + k_feature_a + k_feature_a, "line 11: id = \"a\": invalid or duplicate feature id (given "
            "before: an id names one entry)"},
        {k_v5 + "[[feature]]\nid = \"A\"\nname = \"A\"\n", "line 8: id = \"A\": invalid or duplicate "
            "feature id (1 to 96 characters of a-z, 0-9, '-', '.' and '_', not beginning or ending with '.')"},
        {k_v5 + "[[feature]]\nid = \"a\"\nname = \"\"\n", "line 9: name = \"\": feature name is empty"},
        {"format_version = 5\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\nfeature = []\n" + k_target,
         "line 5: feature = an array: package has no [[feature]] entries"},
        {k_v5 + k_feature_a + boolean("b", "x"), "line 11: feature = \"b\": option references unknown "
            "feature (no [[feature]] has that id)"},
        {k_v5 + k_feature_a + boolean("a", "x") + boolean("a", "x"), "line 18: id = \"x\": invalid or "
            "duplicate option id (given before: an id names one entry)"},
        {k_v5 + k_feature_a + boolean("a", "X"), "line 12: id = \"X\": invalid or duplicate option id (1 to "
            "96 characters of a-z, 0-9, '-', '.' and '_', not beginning or ending with '.')"},
        {k_v5 + k_feature_a + boolean("a", "x", "default = \"yes\""), "line 15: default = \"yes\": boolean "
            "default must be true or false"},
        {k_v5 + k_feature_a + option("a", "c", "type = \"choice\"\ndefault = \"x\"\nchoice = []"),
         "line 15: default = \"x\": choice default is not declared (no [[option.choice]] has it as its value)"},
        {k_v5 + k_feature_a +
             option("a", "c", "type = \"choice\"\ndefault = \"x\"\n[[option.choice]]\nvalue = \"y\"\nlabel = \"Y\""),
         "line 15: default = \"x\": choice default is not declared (no [[option.choice]] has it as its value)"},
        {k_v5 + k_feature_a + option("a", "x", "type = \"float\""), "line 14: type = \"float\": unknown "
            "option type (boolean, choice or integer)"},
        {k_v5 + k_feature_a + boolean("a", "x", "disabled_by = \"x\""), "line 15: disabled_by = \"x\": "
            "option disabled_by references itself"},
        {k_v5 + k_feature_a + boolean("a", "x", "disabled_by = \"y\""),
         "line 15: disabled_by = \"y\": option disabled_by must name a boolean option in the same feature"},
        {k_v5 + k_feature_a + k_feature_b + boolean("a", "x", "disabled_by = \"y\"") + boolean("b", "y"),
         "line 18: disabled_by = \"y\": option disabled_by must name a boolean option in the same feature"},
        {k_v5 + k_feature_a + boolean("a", "x", "disabled_by = \"n\"") +
             option("a", "n", "type = \"integer\"\nmin = 0\nmax = 1\ndefault = 0"),
         "line 15: disabled_by = \"n\": option disabled_by must name a boolean option in the same feature"},
        {v4 + "[[resource]]\nid = \"r\"\nlabel = \"R\"\n", "line 1: format_version = 4: resources require "
            "format_version 5"},
        {k_v5 + k_feature_a + "[[resource]]\nfeature = \"b\"\nid = \"r\"\nlabel = \"R\"\n",
         "line 11: feature = \"b\": resource references unknown feature (no [[feature]] has that id)"},
        {k_v5 + "[[resource]]\nid = \"r\"\nlabel = \"R\"\n[[resource]]\nid = \"r\"\nlabel = \"S\"\n",
         "line 11: id = \"r\": invalid or duplicate resource id (given before: an id names one entry)"},
        {k_v5 + "[[resource]]\nid = \"r\"\nlabel = \"\"\n", "line 9: label = \"\": resource label is empty"},
        {k_v5 + "[[resource]]\nid = \"r\"\nlabel = \"R\"\nformat = \"Directory\"\n",
         "line 10: format = \"Directory\": resource format must be file or directory"},
    });
}

TEST(ManifestFeatures, LaterBooleanMayDisableAndMissingKeysFail) {
    // y is declared after x, so disabled_by can be checked only once all options are known.
    EXPECT_TRUE(read(k_v5 + k_feature_a + boolean("a", "x", "disabled_by = \"y\"") + boolean("a", "y")).ok);
    // The last text does have a label, but as an integer. For label a wrong type fails the
    // manifest, whereas hidden and step fall back to a default.
    const std::string missing[] = {
        k_v5 + k_feature_a + "[[option]]\nid = \"x\"\nlabel = \"L\"\ntype = \"boolean\"\n",  // no feature
        k_v5 + k_feature_a + option("a", "c", "type = \"choice\"\ndefault = \"x\""),       // no choice array
        k_v5 + k_feature_a + option("a", "n", "type = \"integer\"\nmin = 0\nmax = 1"),     // no default
        k_v5 + k_feature_a + "[[option]]\nfeature = \"a\"\nid = \"x\"\nlabel = 1\ntype = \"boolean\"\n",
    };
    for (const std::string& text : missing) {
        const Result r = read(text);
        EXPECT_FALSE(r.ok) << text;
        // rfind at position 0 matches only at the start, so this requires the manifest's path in
        // front and leaves the wording open.
        EXPECT_EQ(r.error.rfind(r.path + ": ", 0), 0u) << r.error;
    }
}

TEST(OptionValues, CanonicalIntegers) {
    int64_t v = 0;
    EXPECT_TRUE(parse_canonical_int64("-5", v));
    EXPECT_EQ(v, -5);
    EXPECT_FALSE(parse_canonical_int64("007", v));
    EXPECT_EQ(v, 7);  // stored even though the text is not canonical
    // The lowest int64_t has no positive counterpart, so reading the digits first and negating
    // afterwards would overflow.
    EXPECT_TRUE(parse_canonical_int64("-9223372036854775808", v));
    // The long row of nines has a canonical form but lies above the highest int64_t,
    // 9223372036854775807.
    for (const char* bad : {"", "+1", "-0", " 1", "1 ", "1.0", "99999999999999999999", "x"}) {
        EXPECT_FALSE(parse_canonical_int64(bad, v)) << bad;
    }
}

TEST(OptionValues, ValueTextsByType) {
    ModOption n;
    n.type = ModOptionType::integer;
    n.min = 1;
    n.max = 8;
    for (const char* ok : {"1", "8"}) EXPECT_TRUE(valid_option_value(n, ok)) << ok;
    for (const char* bad : {"0", "9", "+1", "01", "1.0", ""}) EXPECT_FALSE(valid_option_value(n, bad)) << bad;
    // With step 0 even the minimum is refused. This has to be decided before a remainder is taken,
    // since dividing by 0 is undefined.
    n.step = 0;
    EXPECT_FALSE(valid_option_value(n, "1"));
    n.min = INT64_MIN;
    n.max = INT64_MAX;
    n.step = 3;
    // Steps count from min, not from 0: this value is 3 above min and fits, the next is 2 above
    // and does not. Counting from 0 would reverse the results, as 9223372036854775806 is itself a
    // multiple of 3.
    EXPECT_TRUE(valid_option_value(n, "-9223372036854775805"));
    EXPECT_FALSE(valid_option_value(n, "-9223372036854775806"));

    ModOption c;
    c.type = ModOptionType::choice;
    c.choices = {{"a", "A"}, {"b", "B"}};
    // A choice is matched by its value; "A" is only the label of "a".
    EXPECT_TRUE(valid_option_value(c, "a"));
    EXPECT_FALSE(valid_option_value(c, "A"));

    // No type is set here, so this also relies on a new ModOption being a boolean.
    ModOption b;
    for (const char* ok : {"true", "false"}) EXPECT_TRUE(valid_option_value(b, ok));
    for (const char* bad : {"True", "1", ""}) EXPECT_FALSE(valid_option_value(b, bad));
}

}  // namespace manifest_features_tests
