/*
 * Checks how the catalogue turns a user's choices into a selection: which version is used, which
 * features are on, and which option values and resource paths are taken. Tests add packages to a
 * temporary Root, scan them with the expected count, and then work on root.catalogue, whose
 * selections map holds the choices that the mutators and queries share. A refused call returns
 * false and gives its reason in the error text, which the tests compare word for word. The last
 * test leaves the manager's own selections aside and hands a ModSelection built by hand to the
 * constraint functions.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "mods/mod_constraints.h"
#include "mods/mod_selection_values.h"
#include "tests/mods/catalogue_fixture.h"

namespace selection_tests {

using namespace VandrelV4;
using namespace catalogue_fixture;
namespace fs = std::filesystem;

namespace {

// Feature a requires feature b with b's option level = 2; feature c needs
// nothing. Options of a are ordered lo <= hi.
std::string requiring_package() {
    // The defaults matter to the tests: lo = 1 and hi = 5 are already in order, while level = 0
    // does not meet the required 2, so turning b on is not enough to satisfy a. Only c starts
    // enabled.
    return manifest_head("req") + k_any_target + feature("a") + feature("b", false, "Bee") + feature("c", true) +
           integer_option("a", "lo", 0, 9, 1, "Low") + integer_option("a", "hi", 0, 9, 5, "High") +
           integer_option("b", "level", 0, 3, 0, "Level") + R"(
[[resource]]
feature = "c"
id = "music"
label = "Music"
format = "folder"
[[resource]]
feature = "c"
id = "cover"
label = "Cover"
[[constraint]]
feature = "a"
kind = "requires_feature"
requires_feature = "b"
requires_option = "level"
requires_value = "2"
[[constraint]]
feature = "a"
kind = "ordered_integer"
direction = "nondecreasing"
options = ["lo", "hi"]
)";
}

std::string legacy_package(const std::string& id, const std::string& version, const std::string& extra = "") {
    // The option is declared with an empty feature name and so belongs to the package itself;
    // queries reach it under the feature id "legacy". The extra text goes last, so it can open
    // tables of its own, such as a [[dependency]].
    return manifest_head(id, version, 1) + k_any_target + integer_option("", "speed", 0, 4, 2) + extra;
}

}  // namespace

TEST(Selection, NewestVersionIsPickedBySemanticOrderAndPinsAreExact) {
    Root root;
    root.add("p", "1.9.0", legacy_package("p", "1.9.0"));
    root.add("p", "1.10.0", legacy_package("p", "1.10.0"));
    root.scan(1);
    ModPackageManager& m = root.catalogue;
    ASSERT_NE(m.selected_package("p"), nullptr);
    // Compared as text, "1.9.0" would win because '9' sorts after '1'; compared by number, 10
    // beats 9.
    EXPECT_EQ(m.selected_package("p")->version, "1.10.0");
    ASSERT_TRUE(m.select_version("p", "1.9.0"));
    EXPECT_EQ(m.selected_package("p")->version, "1.9.0");
    std::string error;
    EXPECT_FALSE(m.select_version("p", "2.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    // Written straight into the selection, since select_version refuses a version that is not
    // installed. There is no fallback to 1.10.0, and the option query gives an empty text, not the
    // default 2.
    m.selections["p"].version = "2.0.0";  // pinned, then removed from disk: selects nothing
    EXPECT_EQ(m.selected_package("p"), nullptr);
    EXPECT_EQ(m.feature_option_value("p", "legacy", "speed"), "");
}

TEST(Selection, LegacyMutatorsAndTheirRefusals) {
    Root root;
    root.add("p", "1.0.0", legacy_package("p", "1.0.0"));
    root.add("req", "1.0.0", requiring_package());
    root.scan(2);
    ModPackageManager& m = root.catalogue;
    std::string error;
    EXPECT_FALSE(m.set_enabled("nope", true, &error));
    EXPECT_EQ(error, "package is not installed");
    EXPECT_FALSE(m.set_enabled("req", true, &error));
    EXPECT_EQ(error, "feature-style packages must be enabled per feature");
    EXPECT_FALSE(m.set_option("req", "lo", "1", &error));
    EXPECT_EQ(error, "feature-style package options must name a feature");
    EXPECT_FALSE(m.set_option("p", "nope", "1", &error));
    EXPECT_EQ(error, "unknown package option");
    // The number 4 is within 0 to 4, but the leading zero makes the text an invalid integer, so
    // values have one accepted spelling.
    EXPECT_FALSE(m.set_option("p", "speed", "04", &error));
    EXPECT_EQ(error, "invalid option value");

    // A package without features of its own is queried through the feature id "legacy", which
    // follows the package's enabled flag.
    EXPECT_FALSE(m.feature_enabled("p", "legacy"));
    ASSERT_TRUE(m.set_enabled("p", true, &error)) << error;
    ASSERT_TRUE(m.set_option("p", "speed", "4", &error)) << error;
    EXPECT_TRUE(m.feature_enabled("p", "legacy"));
    EXPECT_EQ(m.feature_option_value("p", "legacy", "speed"), "4");
}

TEST(Selection, EnablingAFeatureBringsItsRequirementsAndDisablingCascades) {
    Root root;
    root.add("req", "1.0.0", requiring_package());
    root.scan(1);
    ModPackageManager& m = root.catalogue;
    std::string error;
    EXPECT_TRUE(m.feature_enabled("req", "c"));  // by default
    // Enabling a also turns b on and moves its level from the default 0 to the required 2. Feature
    // b is marked explicit as well, so it counts as a choice and no longer follows its default.
    ASSERT_TRUE(m.set_feature_enabled("req", "a", true, &error)) << error;
    EXPECT_TRUE(m.feature_enabled("req", "b"));
    EXPECT_EQ(m.feature_option_value("req", "b", "level"), "2");
    EXPECT_TRUE(m.selections["req"].features["b"].enabled_explicit);

    // Changing the required value switches a off instead of failing.
    ASSERT_TRUE(m.set_feature_option("req", "b", "level", "1", &error)) << error;
    EXPECT_FALSE(m.feature_enabled("req", "a"));
    // The level stands at 1 here, so enabling a has its requirement to meet once more before b is
    // switched off and takes a with it.
    ASSERT_TRUE(m.set_feature_enabled("req", "a", true, &error)) << error;
    ASSERT_TRUE(m.set_feature_enabled("req", "b", false, &error)) << error;
    EXPECT_FALSE(m.feature_enabled("req", "a"));

    // An ordering the selection would break is refused and nothing changes.
    ASSERT_TRUE(m.set_feature_enabled("req", "a", true, &error)) << error;
    // A copy, so the refused call cannot alter it. With hi at 5, a lo of 7 breaks the order; the
    // feature count then shows that the failed attempt left no new entry behind.
    const ModSelection before = m.selections["req"];
    EXPECT_FALSE(m.set_feature_option("req", "a", "lo", "7", &error));
    EXPECT_EQ(error, "req/a: Low must be less than or equal to High");
    EXPECT_EQ(m.feature_option_value("req", "a", "lo"), "1");
    EXPECT_EQ(m.selections["req"].features.size(), before.features.size());

    // The id "legacy" is no way into a package that has features: it is refused with the same
    // words as an id that does not exist.
    for (const auto& [fid, message] : std::vector<std::pair<std::string, std::string>>{
             {"legacy", "unknown feature option"}, {"zz", "unknown feature option"}}) {
        EXPECT_FALSE(m.set_feature_option("req", fid, "lo", "1", &error));
        EXPECT_EQ(error, message);
    }
    // 10 is past the option's maximum of 9 and would also break lo <= hi; the error shows that the
    // value's own range is checked before the constraints.
    EXPECT_FALSE(m.set_feature_option("req", "a", "lo", "10", &error));
    EXPECT_EQ(error, "invalid feature option value");
    EXPECT_FALSE(m.set_feature_enabled("req", "zz", true, &error));
    EXPECT_EQ(error, "unknown package feature");
}

// Feature a requires b and b requires a, so following the requirements comes back to the start.
// Both directions have to end: turning a on brings b, and turning b off takes a along.
TEST(Selection, RequirementCyclesEnd) {
    Root root;
    root.add("cyc", "1.0.0", manifest_head("cyc") + k_any_target + feature("a") + feature("b") + R"(
[[constraint]]
feature = "a"
kind = "requires_feature"
requires_feature = "b"
[[constraint]]
feature = "b"
kind = "requires_feature"
requires_feature = "a"
)");
    root.scan(1);
    std::string error;
    ASSERT_TRUE(root.catalogue.set_feature_enabled("cyc", "a", true, &error)) << error;
    EXPECT_TRUE(root.catalogue.feature_enabled("cyc", "b"));
    ASSERT_TRUE(root.catalogue.set_feature_enabled("cyc", "b", false, &error)) << error;
    EXPECT_FALSE(root.catalogue.feature_enabled("cyc", "a"));
}

TEST(Selection, ResourcePathsMustBeOfTheirKind) {
    Root root;
    root.add("req", "1.0.0", requiring_package());
    root.scan(1);
    ModPackageManager& m = root.catalogue;
    const fs::path file = root.dir.file("cover.png");
    // The file must exist, because the path is checked against the disk: music has format "folder"
    // and wants a directory, while cover gives no format and wants a file.
    write_file(file.string(), "x");
    std::string error;
    EXPECT_FALSE(m.set_feature_resource_path("req", "c", "music", file, &error));
    EXPECT_EQ(error, "selected resource path is not a directory");
    EXPECT_FALSE(m.set_feature_resource_path("req", "c", "cover", root.dir.path(), &error));
    EXPECT_EQ(error, "selected resource path is not a file");
    EXPECT_FALSE(m.set_feature_resource_path("req", "c", "cover", "", &error));
    EXPECT_EQ(error, "resource path is empty");
    EXPECT_FALSE(m.set_feature_resource_path("req", "a", "cover", file, &error));
    EXPECT_EQ(error, "unknown feature resource");
    ASSERT_TRUE(m.set_feature_resource_path("req", "c", "cover", file, &error)) << error;
    EXPECT_EQ(m.feature_resource_path("req", "c", "cover"), file);
    // Choosing a resource is not a choice about the feature itself: c stays on by its default and
    // is not marked explicit.
    EXPECT_FALSE(m.selections["req"].features["c"].enabled_explicit);
}

TEST(Selection, RemovingAVersionThatIsInUseIsRefused) {
    Root root;
    root.add("lib", "1.4.0", legacy_package("lib", "1.4.0"));
    root.add("app", "1.0.0",
             legacy_package("app", "1.0.0", "[[dependency]]\nid = \"lib\"\nversion = \"^1.2.0\"\n"));
    root.scan(2);
    ModPackageManager& m = root.catalogue;
    std::string error;
    // Enabled makes lib active, which is refused before any dependency is looked at.
    ASSERT_TRUE(m.set_enabled("lib", true));
    EXPECT_FALSE(m.remove_version("lib", "1.4.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");
    ASSERT_TRUE(m.set_enabled("lib", false));
    // Now lib itself is off, but app is on and needs ^1.2.0, which 1.4.0, the one installed
    // version, satisfies. Only once app is off too can the version go.
    ASSERT_TRUE(m.set_enabled("app", true));
    EXPECT_FALSE(m.remove_version("lib", "1.4.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by app");
    ASSERT_TRUE(m.set_enabled("app", false));
    EXPECT_FALSE(m.remove_version("lib", "9.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    ASSERT_TRUE(m.remove_version("lib", "1.4.0", &error)) << error;
    // Removal deletes the directory on disk, and since this was the last version of lib, its id
    // leaves the package map as well.
    EXPECT_FALSE(fs::exists(root.package_dir("lib", "1.4.0")));
    EXPECT_EQ(m.packages.count("lib"), 0u);
}

TEST(Selection, ConstraintEvaluation) {
    Root root;
    root.add("req", "1.0.0", requiring_package());
    root.scan(1);
    const ModPackage& p = *root.catalogue.selected_package("req");
    // Starts empty, so features count as off until an entry is put in; the evaluation reads this
    // object and not root.catalogue.selections.
    ModSelection s;
    std::string feature, reason;
    EXPECT_TRUE(package_constraints_satisfied(p, s, feature, reason));  // a is off: nothing applies

    // Feature b has no entry yet, so the first unmet requirement is that b be on. Once it is on,
    // its level is compared, and the reason names feature and option by their labels.
    s.features["a"] = {true, true, {}, {}};
    EXPECT_FALSE(package_constraints_satisfied(p, s, feature, reason));
    EXPECT_EQ(feature, "a");
    EXPECT_EQ(reason, "requires Bee to be enabled");
    s.features["b"] = {true, true, {{"level", "1"}}, {}};
    EXPECT_FALSE(package_constraints_satisfied(p, s, feature, reason));
    EXPECT_EQ(reason, "requires Bee Level = 2");
    s.features["b"].values["level"] = "2";
    // 7 <= 9 would be in order, but "07" is not a valid integer text, so the constraint fails
    // instead of reading it as 7.
    s.features["a"].values = {{"lo", "07"}, {"hi", "9"}};
    EXPECT_FALSE(package_constraints_satisfied(p, s, feature, reason));
    EXPECT_EQ(reason, "constraint references a non-integer value");
    // Equal values pass, as nondecreasing allows them.
    s.features["a"].values = {{"lo", "5"}, {"hi", "5"}};
    EXPECT_TRUE(package_constraints_satisfied(p, s, feature, reason));

    // An empty condition list matches. Otherwise the value is compared as text: "05" and "5 " do
    // not match a stored "5", although they look like the same number.
    EXPECT_TRUE(conditions_match(p, s, "a", {}));
    EXPECT_TRUE(conditions_match(p, s, "a", {{"lo", "5"}}));
    EXPECT_FALSE(conditions_match(p, s, "a", {{"lo", "05"}}));
    EXPECT_FALSE(conditions_match(p, s, "a", {{"lo", "5 "}}));
}

}  // namespace selection_tests
