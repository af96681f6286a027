#include <gtest/gtest.h>

#include "mods/mod_value_rules.h"
#include "tests/mods/manifest_fixture.h"

namespace manifest_package_tests {

using namespace VandrelV4;
using namespace manifest_fixture;

// A text without any [[feature]] table still yields one feature: its id is legacy, its name is the
// package's own name, and it starts switched off.
TEST(ManifestPackage, MinimalPackageGetsDefaultsAndImplicitFeature) {
    const Result r = read(k_head + k_target);
    ASSERT_TRUE(r.ok) << r.error;
    const ModPackage& p = r.package;
    EXPECT_EQ(p.format_version, 1u);
    EXPECT_EQ(p.id, "pkg");
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.save_compatibility, "shared");
    EXPECT_TRUE(p.author.empty() && p.source_name.empty() && p.source_url.empty());
    // The package remembers the folder that holds the manifest, not the path of the manifest
    // itself.
    EXPECT_EQ(p.directory, std::filesystem::path(r.path).parent_path());
    ASSERT_EQ(p.targets.size(), 1u);
    EXPECT_EQ(p.targets[0].game_id, "*");
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].id, "legacy");
    EXPECT_EQ(p.features[0].name, "Pkg");
    EXPECT_TRUE(p.features[0].legacy);
    EXPECT_FALSE(p.features[0].default_enabled);
}

// Links, targets and dependencies are checked by index, so they must stay in the order of the
// text. The second target and the first dependency leave out optional keys to show what fills
// them: an empty hash and the version "*".
TEST(ManifestPackage, FullPackageKeepsEveryKeyInOrder) {
    const Result r = read(k_head + R"(
author = "A"
description = "D"
license = "MIT"
source_url = "https://example.org/p"
resolver = "builtin:"
save_compatibility = "isolated"
conflicts = ["other", "x.y"]
[[author_link]]
name = "Home"
url = "http://a.org"
[[author_link]]
name = "Code"
url = "https://b.org"
[[target]]
game_id = "ZKQT"
exe_sha256 = "e"
disc_sha256 = "d"
[[target]]
game_id = "*"
[[dependency]]
id = "base"
[[dependency]]
id = "lib"
version = ">=1.2.0"
)");
    ASSERT_TRUE(r.ok) << r.error;
    const ModPackage& p = r.package;
    // The text gives source_url without source_name, so this label is filled in. The minimal
    // package has neither key and keeps source_name empty, so the label appears only together with
    // a URL.
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.resolver, "builtin:");
    EXPECT_EQ(p.save_compatibility, "isolated");
    ASSERT_EQ(p.author_links.size(), 2u);
    EXPECT_EQ(p.author_links[1].name, "Code");
    ASSERT_EQ(p.targets.size(), 2u);
    EXPECT_EQ(p.targets[0].exe_sha256, "e");
    EXPECT_EQ(p.targets[0].disc_sha256, "d");
    EXPECT_TRUE(p.targets[1].exe_sha256.empty());
    ASSERT_EQ(p.dependencies.size(), 2u);
    EXPECT_EQ(p.dependencies[0].version, "*");
    EXPECT_EQ(p.dependencies[1].version, ">=1.2.0");
    EXPECT_EQ(p.conflicts, (std::vector<std::string>{"other", "x.y"}));

    // The two keys must stand before k_target, because in TOML a key written after [[target]]
    // belongs to that table and no longer to the top level.
    const Result named = read(k_head + "source_url = \"http://x\"\nsource_name = \"Forum\"\n" + k_target);
    ASSERT_TRUE(named.ok) << named.error;
    EXPECT_EQ(named.package.source_name, "Forum");
}

TEST(ManifestPackage, RuleViolationsReportTheirMessage) {
    // The minimal package with one top-level key set or replaced.
    auto with = [](const std::string& key, const std::string& value) {
        std::string text;
        bool replaced = false;
        // Only the first pair spells out its type. The element type of the list is deduced from
        // it, and the braced pairs that follow are converted to it.
        for (const auto& [k, v] : {std::pair<std::string, std::string>{"format_version", "1"},
                                   {"id", "\"pkg\""}, {"version", "\"1.0.0\""}, {"name", "\"Pkg\""}}) {
            // Stays true once a key has matched, so that the key is not written a second time
            // below, which TOML forbids.
            replaced |= k == key;
            text += k + " = " + (k == key ? value : v) + "\n";
        }
        if (!replaced) text += key + " = " + value + "\n";
        return text + k_target;
    };
    expect_rule_messages({
        {with("format_version", "0"), "line 1: format_version = 0: unsupported format_version (1 to 5)"},
        {with("format_version", "6"), "line 1: format_version = 6: unsupported format_version (1 to 5)"},
        {with("format_version", "4294967297"), "line 1: format_version = 4294967297: unsupported "
            "format_version (1 to 5)"},  // would wrap to 1
        {with("id", "\"Pkg\""), "line 2: id = \"Pkg\": invalid package id (1 to 96 characters of a-z, 0-9, "
            "'-', '.' and '_', not beginning or ending with '.')"},
        {with("id", "\".a\""), "line 2: id = \".a\": invalid package id (1 to 96 characters of a-z, 0-9, "
            "'-', '.' and '_', not beginning or ending with '.')"},
        {with("version", "\"1.0\""), "line 3: version = \"1.0\": invalid semantic version "
            "(MAJOR.MINOR.PATCH, as 1.2.0, with an optional -prerelease)"},
        {with("name", "\"\""), "line 4: name = \"\": package name is empty"},
        {with("resolver", "\"Declarative\""), "line 5: resolver = \"Declarative\": resolver must be "
            "declarative or builtin:<id>"},
        {with("save_compatibility", "\"private\""), "line 5: save_compatibility = \"private\": "
            "save_compatibility must be shared or isolated"},
        {with("source_url", "\"ftp://x\""), "line 5: source_url = \"ftp://x\": source URL must use http or https"},
        {with("conflicts", "[\"Other\"]"), "line 5: conflicts = an array: invalid conflict id \"Other\" (1 "
            "to 96 characters of a-z, 0-9, '-', '.' and '_', not beginning or ending with '.')"},
        {k_head + "[[author_link]]\nname = \"\"\nurl = \"https://a\"\n" + k_target,
         "line 6: name = \"\": empty or duplicate author link name"},
        {k_head + "[[author_link]]\nname = \"a\"\nurl = \"https://a\"\n[[author_link]]\nname = \"a\"\nurl = "
                  "\"https://b\"\n" + k_target,
         "line 9: name = \"a\": empty or duplicate author link name"},
        {k_head + "[[author_link]]\nname = \"a\"\nurl = \"HTTPS://a\"\n" + k_target,
         "line 7: url = \"HTTPS://a\": author link URL must use http or https"},
        {k_head + "[[target]]\ngame_id = \"\"\n", "line 6: game_id = \"\": target game_id is empty"},
        {k_head, "line 1: target (not given): package has no [[target]] entries"},
        {k_head + "target = []\n", "line 5: target = an array: package has no [[target]] entries"},
        {k_head + k_target + "[[dependency]]\nid = \"Base\"\n", "line 8: id = \"Base\": invalid dependency "
            "id (1 to 96 characters of a-z, 0-9, '-', '.' and '_', not beginning or ending with '.')"},
        // The first rule in reading order wins: links are read before the
        // identity is validated.
        {"format_version = 9\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n[[author_link]]\nname = "
         "\"a\"\nurl = \"ftp://a\"\n" + k_target,
         "line 7: url = \"ftp://a\": author link URL must use http or https"},
    });
}

// Missing keys, wrong types and text that is not TOML are named in the
// program's words, with the line and the key, after the path.
TEST(ManifestPackage, TypeAndSyntaxErrorsNameLineAndKey) {
    expect_rule_messages({
        {"format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\n" + k_target, "name is missing"},
        {k_head + "author = 5\n" + k_target, "line 5: author = 5 is not a text in quotes"},
        {k_head + "[target]\ngame_id = \"*\"\n", "line 5: target is a table, not an array [ ... ]"},
        {k_head + "conflicts = [1]\n" + k_target, "line 5: conflicts = 1 is not a text in quotes"},
        {k_head + "[[target]]\n", "line 5: target.game_id is missing"},
        {"this is = not toml =\n", "line 1: this: \"i\" at column 6 stands where \"=\" belongs"},
        {k_head + "id = \"again\"\n" + k_target, "line 5: id at column 1 is given twice (first on line 2)"},
        {k_head + "order = 18446744073709551616\n" + k_target, "line 5: order = 18446744073709551616 at column 9 does not fit in 64 bits (-9223372036854775808 to 9223372036854775807)"},
    });
}

// A failed read must leave the caller's package as it was, which the id set beforehand shows.
TEST(ManifestPackage, UnreadableFileLeavesOutputAndNullErrorIsSafe) {
    ModPackage p;
    p.id = "kept";
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest("/nonexistent/dir/manifest.toml", p, &error));
    EXPECT_EQ(p.id, "kept");
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // error begins with the path. The text after it is left open.
    EXPECT_EQ(error.rfind("/nonexistent/dir/manifest.toml: ", 0), 0u) << error;

    TempDir dir;
    // k_head alone has no [[target]], so the file can be read but breaks a rule. The call must
    // report that by its return value when there is no string to take the message.
    write_file(dir.file("manifest.toml"), k_head);
    EXPECT_FALSE(ModPackageManager::read_manifest(dir.file("manifest.toml"), p, nullptr));
}

// The byte 0xDF opens a two-byte UTF-8 sequence, but a quote follows where the second byte should
// be.
TEST(ManifestPackage, TextThatIsNotUtf8IsRefusedWithItsOffset) {
    const Result r = read(k_head + "author = '\xDF'\n" + k_target);
    EXPECT_FALSE(r.ok);
    // The offset counts from zero over the whole text: the ten characters of "author = '" stand
    // between the end of k_head and the bad byte.
    EXPECT_EQ(message(r), "not valid UTF-8 at byte " + std::to_string(k_head.size() + 10));
}

TEST(ManifestPackage, IdRule) {
    // Only a dot is barred from the ends, so a leading '-' and a trailing '_' pass, and so do two
    // dots in a row inside the id.
    for (const char* id : {"a", "-a_", "0.9", "a..b", "psx.pgxp"}) EXPECT_TRUE(valid_id(id)) << id;
    for (const std::string id : {".a", "a.", "", "aB", "a b", "\xc3\xa9"}) EXPECT_FALSE(valid_id(id)) << id;
    // The limit is inclusive: 96 characters pass and 97 fail.
    EXPECT_TRUE(valid_id(std::string(96, 'a')));
    EXPECT_FALSE(valid_id(std::string(97, 'a')));
}

}  // namespace manifest_package_tests
