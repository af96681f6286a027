/*
 * Checks how the user's choices travel between state.toml and the catalogue's selections map, and
 * what happens to a file that is damaged, hand-edited or only partly understood. Most tests write
 * a text, load it, change selections, save, and compare the file with the expected text, often
 * byte for byte. Loading also fills lists of notes (state_unused, state_unknown,
 * state_unread_keys) on entries that have no effect, and the catalogue remembers the loaded text
 * so that a save can edit it in place. A failed load blocks later saves on the same catalogue,
 * which is why the table tests use a new Root for each case.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/toml_file.h"
#include "tests/mods/catalogue_fixture.h"

namespace state_file_tests {

using namespace VandrelV4;
using namespace catalogue_fixture;
namespace fs = std::filesystem;

namespace {

// The file lies directly in the root directory that the catalogue was opened on; load() and the
// checks after a save both depend on this name.
std::string state_path(const Root& root) { return root.dir.file("state.toml"); }

// Loads `text` as state.toml; the error text, empty on success.
std::string load(Root& root, const std::string& text) {
    // Replaces the file of an earlier call, so one Root can load several texts in turn.
    write_file(state_path(root), text);
    std::string error;
    if (root.catalogue.load_state(&error)) return "";
    // Errors start with the file's path, which differs from run to run as the directory is
    // temporary. It is cut off so that the tables can hold fixed messages; an error without it is
    // marked and so matches none of them.
    const std::string prefix = state_path(root) + ": ";
    return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : "<no path prefix> " + error;
}

// Uses at() and not [], so a package or feature that the load did not produce throws instead of
// being created unnoticed by the change.
ModFeatureSelection& feature_f(ModPackageManager& m) { return m.selections.at("p").features.at("f"); }

}  // namespace

TEST(StateFile, MissingFileMeansNoChoices) {
    Root root;
    // A choice made beforehand has to go: loading replaces the selection even when there is no
    // file, and a missing file is no error.
    root.catalogue.selections["x"].enabled = true;
    std::string error;
    EXPECT_TRUE(root.catalogue.load_state(&error)) << error;
    EXPECT_TRUE(root.catalogue.selections.empty());
}

TEST(StateFile, EntriesAndValuesAreRead) {
    Root root;
    // Values of different TOML types share one map of texts, so 4 is stored as "4" and true as
    // "true". Package c has no [[package]] entry and gets its selection from the [[feature]] entry
    // alone.
    EXPECT_EQ(load(root, R"(format_version = 2
[[package]]
id = "a"
enabled = true
version = "1.2.0"
[package.values]
n = 4
b = true
s = "text"
[[package]]
id = "a"
enabled = false
[[package]]
id = "b"
[[feature]]
package_id = "c"
id = "f"
enabled = false
[feature.values]
"x.y" = "1"
[feature.resources]
music = "/music"
)"), "");
    const auto& s = root.catalogue.selections;
    // The entries a, a, b and the feature's package c give three selections, since the repeated a
    // counts once.
    ASSERT_EQ(s.size(), 3u);
    // Not merged: the second entry gives no version, so the "1.2.0" of the first is gone as well.
    EXPECT_FALSE(s.at("a").enabled);  // the second entry replaces the first whole
    EXPECT_TRUE(s.at("a").version.empty());
    const ModFeatureSelection& f = s.at("c").features.at("f");
    EXPECT_TRUE(f.enabled_explicit);
    EXPECT_FALSE(f.enabled);
    EXPECT_EQ(f.values.at("x.y"), "1");
    EXPECT_EQ(f.resources.at("music"), "/music");

    // Loaded into the same catalogue, so this also shows that c, present after the first load,
    // does not survive the second. The feature entry lacks its enabled, which version 2 would
    // refuse, but version 1 does not look at it.
    EXPECT_EQ(load(root, "format_version = 1\n[[package]]\nid = \"a\"\n[package.values]\nn = 4\nb = true\n"
                         "[[feature]]\npackage_id = \"c\"\nid = \"f\"\n"),
              "");  // features are not part of version 1
    EXPECT_EQ(root.catalogue.selections.at("a").values,
              (std::map<std::string, std::string>{{"b", "true"}, {"n", "4"}}));
    EXPECT_EQ(root.catalogue.selections.count("c"), 0u);
}

TEST(StateFile, DamagedFilesAreReportedAndNeverReplaced) {
    const std::string k_format = "unsupported state format_version (1 or 2)";
    // This tail follows the message for any id that breaks the rule, whether of a package, a
    // feature or a resource.
    const std::string k_rule = " (1 to 96 characters of a-z, 0-9, '-', '.' and '_', not beginning or ending with '.')";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"format_version = 3\n", "line 1: format_version = 3: " + k_format},
        {"format_version = 2\n[[package]]\nid = \"a\"\nenabled = \"yes\"\n",
         "line 4: enabled = \"yes\": state package enabled must be true or false"},
        {"format_version = 2\n[[package]]\nid = \"a\"\nversion = 1\n", "line 4: version = 1: state package version must be a string"},
        {"format_version = 2\n# \xDF\n", "not valid UTF-8 at byte 21"},
        {"format_version = 2\n[[package]]\nid = \"A\"\n", "line 3: id = \"A\": invalid state package id" + k_rule},
        // An id holding a control character is named escaped.
        {"format_version = 2\n[[package]]\nid = \"a\\u0001\\n\"\n", "line 3: id = \"a\\x01\\n\": invalid state package id" + k_rule},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\\u001B[2J\"\nid = \"f\"\nenabled = true\n",
         "line 3: package_id = \"a\\x1B[2J\": invalid state feature package_id" + k_rule},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\\u007F\"\nenabled = true\n",
         "line 4: id = \"f\\x7F\": invalid state feature id" + k_rule},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"F\"\nenabled = true\n",
         "line 4: id = \"F\": invalid state feature id" + k_rule},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n[feature.resources]\n\"Bad\" = \"x\"\n",
         "line 7: Bad = \"x\": invalid state feature resource id" + k_rule},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n[feature.resources]\nm = 3\n",
         "line 7: m = 3: state feature resource paths must be strings"},
        // A key of another type, or a required one missing, is named as the
        // key's own rule, not left to the library.
        {"[[package]]\nid = \"a\"\n", "line 1: format_version (not given): " + k_format},
        {"format_version = \"2\"\n", "line 1: format_version = \"2\": " + k_format},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n",
         "line 2: enabled (not given): state feature enabled must be true or false"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = 1\n",
         "line 5: enabled = 1: state feature enabled must be true or false"},
        {"format_version = 2\n[[feature]]\npackage_id = 5\nid = \"f\"\nenabled = true\n",
         "line 3: package_id = 5: invalid state feature package_id" + k_rule},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nenabled = true\n",
         "line 2: id (not given): invalid state feature id" + k_rule},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nvalues = 1\n",
         "line 6: values = 1: state feature option values must be a table"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = \"/m\"\n",
         "line 6: resources = \"/m\": state feature resources must be a table"},
        {"format_version = 2\n[[package]]\nid = \"a\"\nvalues = [1]\n", "line 4: values = an array: state option values must be a table"},
        {"format_version = 2\n[[package]]\nversion = \"1.0.0\"\n", "line 2: id (not given): invalid state package id" + k_rule},
        // Every mistake of the file is named, each with its own line.
        {"format_version = 2\n[[package]]\nid = \"A\"\n[[package]]\nid = \"b\"\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n",
         "line 3: id = \"A\": invalid state package id" + k_rule + "; line 6: enabled (not given): state feature enabled must be true or false"},
    };
    // The whole text is compared, so an additional error joined on with "; " would fail the case
    // too.
    for (const auto& [text, message] : cases) {
        Root root;
        EXPECT_EQ(load(root, text), message) << text;
    }
    // Not TOML, a missing key: the library's messages and the key's own.
    for (const std::string& text : std::vector<std::string>{
             "this is { not toml", "[[package]]\nid = \"a\"\n",
             "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n",
             std::string("format_version = 2\0\0", 20)}) {
        // The last text is built with an explicit length of 20, 18 characters and two NUL bytes;
        // without the length, the string would end at the first NUL and be a valid file.
        Root root;
        EXPECT_NE(load(root, text), "") << text;
        // The unreadable file stays as it was, whatever is asked of the catalogue next.
        std::string error;
        // Gives the save something new to write, so the refusal cannot be put down to an unchanged
        // selection.
        root.catalogue.selections["p"].enabled = true;
        EXPECT_FALSE(root.catalogue.save_state(&error));
        EXPECT_EQ(error, "state file could not be read; not replacing " + state_path(root));
        // Compared byte for byte, including the NUL bytes: the user can still repair the file by
        // hand.
        EXPECT_EQ(read_file(state_path(root)), text);
    }
}

TEST(StateFile, SavedStateReadsBackTheSameChoices) {
    Root root;
    // One package without features and one with them, since the first keeps its choice in the
    // [[package]] entry and the second in [[feature]] entries.
    root.add("leg", "1.0.0", manifest_head("leg", "1.0.0", 1) + k_any_target + integer_option("", "speed", 0, 4, 2));
    root.add("feat", "1.0.0", manifest_head("feat") + k_any_target + feature("f", true) + feature("g"));
    root.scan(2);
    ModPackageManager& m = root.catalogue;
    ASSERT_TRUE(m.set_enabled("leg", true));
    ASSERT_TRUE(m.set_option("leg", "speed", "3"));
    // A version pin for a package that is not installed; it has to survive the round trip all the
    // same.
    m.selections["gone"].version = "0.1.0";
    ModFeatureSelection& g = m.selections["feat"].features["g"];
    g.enabled = true;
    g.enabled_explicit = true;
    // The key has a dot, so it must be quoted or TOML would read it as nested tables. The value
    // holds a quote, a backslash, a newline, a tab and a control character, which all need
    // escaping to come back unchanged.
    g.values["odd.key"] = "a \"quoted\" \\ value\nwith\ttab\x01";
    // Only a resource is chosen for f, which is on by default. A feature entry must state its
    // enabled, so the default true is written, and after reloading f counts as explicitly enabled.
    m.selections["feat"].features["f"].resources["r"] = "/music dir";  // not explicit: saved as the default

    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    const std::string text = read_file(state_path(root));
    // With no earlier file, the text is built from nothing; feat comes first although leg was
    // chosen before it.
    EXPECT_EQ(text.rfind("format_version = 2\n\n[[package]]\nid = \"feat\"\n", 0), 0u) << text;
    // Looks at the top level of the root, where state.toml itself lies.
    for (const auto& entry : fs::directory_iterator(root.dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);  // nothing left behind
    }

    // A second manager on the same directory starts with no choices, so what it holds after
    // loading can come only from the file. The packages are copied over instead of scanned again.
    ModPackageManager reloaded(root.dir.path());
    reloaded.packages = m.packages;
    ASSERT_TRUE(reloaded.load_state(&error)) << error;
    EXPECT_TRUE(reloaded.selections.at("leg").enabled);
    EXPECT_EQ(reloaded.selections.at("leg").values.at("speed"), "3");
    EXPECT_EQ(reloaded.selections.at("gone").version, "0.1.0");
    const ModFeatureSelection& g2 = reloaded.selections.at("feat").features.at("g");
    EXPECT_EQ(g2.values.at("odd.key"), g.values.at("odd.key"));
    const ModFeatureSelection& f2 = reloaded.selections.at("feat").features.at("f");
    EXPECT_TRUE(f2.enabled_explicit);
    EXPECT_TRUE(f2.enabled);
    EXPECT_EQ(f2.resources.at("r"), "/music dir");

    // A legacy package that is no longer installed keeps the choice the file
    // gave: installed again, it is on as it was, with its values.
    reloaded.packages.erase("leg");
    ASSERT_TRUE(reloaded.save_state(&error)) << error;
    ASSERT_TRUE(reloaded.load_state(&error)) << error;
    EXPECT_TRUE(reloaded.selections.at("leg").enabled);
    EXPECT_EQ(reloaded.selections.at("leg").values.at("speed"), "3");
    EXPECT_EQ(reloaded.state_unused, std::vector<std::string>{"[[package]] \"leg\" at line 10 chooses a package of "
                                                              "which no version is installed (a version whose "
                                                              "manifest is refused is left out): it takes no part, "
                                                              "and the game starts without it"});
}

// A package-level `enabled` (and values) of a package with features decide
// nothing: each is named with its line and written back as the user wrote it,
// while the features follow their own entries.
TEST(StateFile, APackageLevelChoiceOfAPackageWithFeaturesIsNamedAndKept) {
    Root root;
    // Feature f is on by default and the file has no [[feature]] entry for it, so the package's
    // enabled = false is the one thing that could seem to turn it off.
    root.add("feat", "1.0.0", manifest_head("feat") + k_any_target + feature("f", true));
    root.scan(1);
    // The entry for "none" holds nothing but its id. It chooses nothing, so it gets no note
    // although no such package is installed, and the save must still leave it in place.
    const std::string text = "format_version = 2\n\n[[package]]\nid = \"feat\"\nenabled = false\n"
                             "[package.values]\nn = \"1\"\n\n[[package]]\nid = \"none\"\n"
                             "\n[[feature]]\npackage_id = \"gone\"\nid = \"g\"\nenabled = true\n";
    ASSERT_EQ(load(root, text), "");
    ModPackageManager& m = root.catalogue;
    EXPECT_TRUE(m.feature_enabled("feat", "f"));  // by its default: the package's enabled plays no part
    EXPECT_EQ(m.state_unused,
              (std::vector<std::string>{
                  "[[package]] \"feat\" at line 3: enabled = false decides nothing for a package with features: "
                  "each feature is on or off by the enabled of its own [[feature]] entry (or by its default); kept "
                  "as written",
                  "[[package]] \"feat\" at line 3: [package.values] decide nothing for a package with features: its "
                  "options are set in the values of its [[feature]] entries; kept as written",
                  "[[feature]] \"gone\" \"g\" at line 12 chooses a package of which no version is installed (a "
                  "version whose manifest is refused is left out): it takes no part, and the game starts without "
                  "it"}));
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    const std::string saved = read_file(state_path(root));
    EXPECT_NE(saved.find("[[package]]\nid = \"feat\"\nenabled = false\n[package.values]\nn = \"1\"\n"),
              std::string::npos)
        << saved;
    EXPECT_EQ(saved, text);  // no entry is added for a package the file names only in a [[feature]]
    ASSERT_EQ(load(root, saved), "");
    // enabled_given tells a written enabled = false from one that is not there; both read as false
    // in enabled. The selection for gone was created by its [[feature]] entry, so nothing was
    // given for the package.
    EXPECT_TRUE(m.selections.at("feat").enabled_given);
    EXPECT_FALSE(m.selections.at("feat").enabled);
    EXPECT_FALSE(m.selections.at("gone").enabled_given);
}

// A value the file gave as a number or boolean is written back in its own
// form while it is the choice, and in its type once it changes where the new
// value has that type's form; a text stays a text.
TEST(StateFile, AValueIsWrittenBackAsTheFileGaveIt) {
    // In "n = 7" changed to "07", the new text is not the form of an integer, so it is written as
    // a string. Likewise false changed to "1" becomes a string, because only true and false have
    // the boolean form. A string stays one even when its new text is a number, as with '7' to "8".
    const struct {
        const char* given;
        const char* now;  // null: unchanged
        const char* written;
    } cases[] = {
        {"n = 0x1_0", nullptr, "n = 0x1_0"},  {"n = +7", nullptr, "n = +7"},     {"n = 0o17", "5", "n = 5"},
        {"n = 7", "-3", "n = -3"},            {"n = 7", "07", "n = \"07\""},     {"n = 7", "x", "n = \"x\""},
        {"n = true", nullptr, "n = true"},    {"n = true", "false", "n = false"}, {"n = false", "1", "n = \"1\""},
        {"n = \"7\"", nullptr, "n = \"7\""},  {"n = '7'", "8", "n = \"8\""},     {"n = 9223372036854775807", nullptr,
                                                                                  "n = 9223372036854775807"},
    };
    for (const auto& c : cases) {
        // The same line goes into a package's values and into a feature's values, so both kinds of
        // table are held to the same rule.
        Root root;
        ASSERT_EQ(load(root, std::string("format_version = 2\n[[package]]\nid = \"p\"\n[package.values]\n") + c.given +
                                 "\n[[feature]]\npackage_id = \"q\"\nid = \"f\"\nenabled = true\n[feature.values]\n" +
                                 c.given + "\n"),
                  "")
            << c.given;
        ModSelection& p = root.catalogue.selections.at("p");
        ModFeatureSelection& f = root.catalogue.selections.at("q").features.at("f");
        // A null leaves the selection as loaded, which is what lets spellings such as 0x1_0 and +7
        // stay; setting the value gives up the old spelling.
        if (c.now) p.values["n"] = f.values["n"] = c.now;
        std::string error;
        ASSERT_TRUE(root.catalogue.save_state(&error)) << error;
        const std::string text = read_file(state_path(root));
        // The search includes the header before and the line end after, so leftovers of the old
        // value or a second n line ahead of it would not match.
        EXPECT_NE(text.find("[package.values]\n" + std::string(c.written) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("[feature.values]\n" + std::string(c.written) + "\n"), std::string::npos) << text;
    }
}

// Every name of the file that the selected version of its package does not
// have is named with its line, in one list, and kept.
TEST(StateFile, NamesThePackageDoesNotHaveAreNamedAndKept) {
    Root root;
    root.add("leg", "1.0.0", manifest_head("leg") + k_any_target + integer_option("", "speed", 0, 4, 2));
    root.add("feat", "1.0.0",
             manifest_head("feat") + k_any_target + feature("f", true) + feature("g") + integer_option("f", "n", 0, 9, 1) +
                 "[[resource]]\nfeature = \"f\"\nid = \"music\"\nlabel = \"Music\"\n");
    // Version 2.0.0 does have a feature h, but the file pins 1.0.0. Names are judged by the
    // selected version, so h is reported as unknown.
    root.add("feat", "2.0.0", manifest_head("feat", "2.0.0") + k_any_target + feature("h", true));
    root.scan(2);
    // Correct names stand next to misspelled ones (speed and sped, music and musik), so the list
    // must pick out the wrong ones alone. The option n belongs to f, which makes it unknown under
    // g.
    const std::string text = "format_version = 2\n"
                             "[[package]]\nid = \"leg\"\nenabled = true\n[package.values]\nspeed = 1\nsped = 0x2\n"
                             "[[feature]]\npackage_id = \"leg\"\nid = \"legacy\"\nenabled = true\n"
                             "[[package]]\nid = \"feat\"\nversion = \"1.0.0\"\n"
                             "[[feature]]\npackage_id = \"feat\"\nid = \"f\"\nenabled = true\n[feature.values]\n"
                             "n = 3\n\"n.x\" = \"a\\tb\"\n[feature.resources]\nmusic = \"/m\"\nmusik = \"/m\"\n"
                             "[[feature]]\npackage_id = \"feat\"\nid = \"g\"\nenabled = false\n[feature.values]\nn = 1\n"
                             "[[feature]]\npackage_id = \"feat\"\nid = \"h\"\nenabled = true\n";
    ASSERT_EQ(load(root, text), "");
    EXPECT_EQ(diag_list_text(root.catalogue.state_unknown, "\n"),
              "[[feature]] \"feat\" \"f\" at line 15: \"n.x\" = \"a\\tb\" at line 21: feature \"f\" has no option "
              "\"n.x\" (its options: n)\n"
              "[[feature]] \"feat\" \"f\" at line 15: resource musik: feature \"f\" has no resource \"musik\" (its "
              "resources: music)\n"
              "[[feature]] \"feat\" \"g\" at line 25: n = 1 at line 30: feature \"g\" has no option \"n\" (it has "
              "none)\n"
              "[[feature]] \"feat\" \"h\" at line 31: \"feat\" 1.0.0 has no feature \"h\" (its features: f, g)\n"
              "[[package]] \"leg\" at line 2: sped = 0x2 at line 7: \"leg\" 1.0.0 has no option \"sped\" (its "
              "options: speed)\n"
              "[[feature]] \"leg\" \"legacy\" at line 8: \"leg\" 1.0.0 has no features of its own: it is on or off "
              "by the enabled of its [[package]] entry, its options set in [package.values]");
    std::string error;
    ASSERT_TRUE(root.catalogue.save_state(&error)) << error;
    const std::string saved = read_file(state_path(root));
    // Being unknown does not remove an entry: a misspelled name stays for the user to correct, and
    // h is there should another version be selected.
    for (const char* kept : {"sped = 0x2\n", "\"n.x\" = \"a\\tb\"\n", "musik = \"/m\"\n", "id = \"h\"\nenabled = true\n"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept << "\n" << saved;
}

TEST(StateFile, UnwritableRootIsReported) {
    Root root;
    write_file(root.dir.file("file"), "x");
    // The parent of this root is a regular file, so the directory cannot be created whatever the
    // permissions are.
    ModPackageManager m(fs::path(root.dir.file("file")) / "mods");
    std::string error;
    EXPECT_FALSE(m.save_state(&error));
    // Only the beginning is compared, since the system's own wording follows it.
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
}

// Keys this program does not read are named in the file's order with their
// lines, escaped, each entry's after the entry, and kept by the rewrite.
TEST(StateFile, KeysThisProgramDoesNotReadAreNamedAndKept) {
    const struct {
        std::string text;
        const char* named;
    } cases[] = {
        {"z = 1\nformat_version = 2\n\"k\\u0001\" = 'x'\n[[package]]\nid = \"p\"\n\"a.b\" = 1\n[[feature]]\n"
         "package_id = \"p\"\nid = \"f\"\nenabled = true\ncolour = 3\n[feature.extra]\n[other]\n",
         "z at line 1; \"k\\x01\" at line 3; other at line 13; [[package]] \"p\" at line 4: \"a.b\" at line 6; "
         "[[feature]] \"p\" \"f\" at line 7: colour at line 11; [[feature]] \"p\" \"f\" at line 7: extra at line 12"},
        {"format_version = 1\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\n", "feature at line 2"},
        {"format_version = 2\n[[package]]\nid = \"p\"\nversion = \"1.0.0\"\nenabled = true\n[package.values]\n", ""},
    };
    for (const auto& c : cases) {
        Root root;
        ASSERT_EQ(load(root, c.text), "") << c.text;
        EXPECT_EQ(diag_list_text(root.catalogue.state_unread_keys, "; "), c.named) << c.text;
        std::string error;
        ASSERT_TRUE(root.catalogue.save_state(&error)) << error;
        // Nothing was changed, so the save must give back the same bytes, including the escaped
        // key and the single quotes.
        EXPECT_EQ(read_file(state_path(root)), c.text);
    }
}

// The rewrite is the file as it was with only what the selection changed
// written anew: a value in its place, a key the entry lacked in the entry's
// own form, an entry the file lacked at its end. Comments, keys this program
// does not read, their order and their texts stay.
TEST(StateFile, ARewriteChangesOnlyWhatTheSelectionChanged) {
    // The feature entry used by most cases: it has comments, an unread key and enabled = false,
    // all of which can show damage from a careless rewrite.
    const std::string feature = "format_version = 2\n# mine\n[[feature]] # entry\npackage_id = \"p\"\nid = \"f\"\n"
                                "enabled = false # off\ncolour = 3\n";
    // A second entry after the one being changed. It makes the place of an insertion matter: a key
    // added at the end of the file would land in feature g instead of f.
    const std::string next = "\n[[feature]]\npackage_id = \"p\"\nid = \"g\"\nenabled = true\n";
    using Change = void (*)(ModPackageManager&);
    // Each change is a lambda without captures, so it converts to a plain function pointer and can
    // work only on the catalogue it is given.
    const struct {
        const char* what;
        std::string before;
        Change change;
        std::string after;
    } cases[] = {
        {"nothing changed", feature + "[feature.values]\nb = 0x10 # hex\na = 'x'\n[feature.resources]\nm = '/m'\n" + next,
         [](ModPackageManager&) {},
         feature + "[feature.values]\nb = 0x10 # hex\na = 'x'\n[feature.resources]\nm = '/m'\n" + next},
        {"values changed in place",
         feature + "[feature.values]\nb = 0x10 # hex\na = 'x'\n[feature.resources]\nm = '/m'\n" + next,
         [](ModPackageManager& m) {
             // The remark "# off" stays behind the new value: a rewrite replaces the value and
             // leaves the rest of its line alone.
             feature_f(m).enabled = true;
             feature_f(m).values["a"] = "y";
             // The file gave b as the number 0x10, so "17" is written as the bare number 17, while
             // a was a text and comes back in double quotes.
             feature_f(m).values["b"] = "17";
             feature_f(m).resources["m"] = "/n";
         },
         "format_version = 2\n# mine\n[[feature]] # entry\npackage_id = \"p\"\nid = \"f\"\nenabled = true # off\n"
         "colour = 3\n[feature.values]\nb = 17 # hex\na = \"y\"\n[feature.resources]\nm = \"/n\"\n" + next},
        {"a key added to a table under its own header", feature + "[feature.values]\nb = 0x10\n" + next,
         [](ModPackageManager& m) { feature_f(m).values["a"] = "1"; },
         feature + "[feature.values]\nb = 0x10\na = \"1\"\n" + next},
        {"a key added ahead of the tables under the table", feature + "[feature.values]\nb = 1\n[feature.values.t]\nx = 1\n"
         "[[feature.values.u]]\ny = 1\n" + next,
         [](ModPackageManager& m) { feature_f(m).values["a"] = "1"; },
         feature + "[feature.values]\nb = 1\na = \"1\"\n[feature.values.t]\nx = 1\n[[feature.values.u]]\ny = 1\n" + next},
        {"a key added to dotted keys", feature + "values.b = 0x10\n" + next,
         [](ModPackageManager& m) { feature_f(m).values["a.b"] = "1"; },
         feature + "values.b = 0x10\nvalues.\"a.b\" = \"1\"\n" + next},
        {"keys added to an inline table", feature + "values = { b = 0x10 }\nresources = {}\n" + next,
         [](ModPackageManager& m) {
             // New members go in after the last one with a comma, as in { b = 0x10, a = "1", c =
             // "2" }. The empty {} has no member to follow, so r is put straight between the
             // braces, without a comma.
             feature_f(m).values["a"] = "1";
             feature_f(m).values["c"] = "2";
             feature_f(m).resources["r"] = "/r";
         },
         feature + "values = { b = 0x10, a = \"1\", c = \"2\" }\nresources = {r = \"/r\"}\n" + next},
        {"a table the entry lacked", feature + "[feature.resources]\nm = '/m'\n" + next,
         [](ModPackageManager& m) { feature_f(m).values["a"] = "1"; },
         feature + "[feature.resources]\nm = '/m'\n[feature.values]\na = \"1\"\n" + next},
        {"a table named only by a table under it", feature + "[feature.values.t]\nx = 1\n" + next,
         [](ModPackageManager& m) { feature_f(m).values["a"] = "1"; },
         feature + "[feature.values.t]\nx = 1\n[feature.values]\na = \"1\"\n" + next},
        {"keys a package entry lacked", "format_version = 2\n[[package]] # p\nid = \"p\"\nnote = 1\n[package.values]\n",
         [](ModPackageManager& m) {
             // Keys of the entry itself have to stand before [package.values], or TOML would count
             // them as option values. They go directly under the header, ahead of id, with version
             // before enabled.
             m.selections.at("p").version = "1.0.0";
             m.selections.at("p").enabled = true;
         },
         "format_version = 2\n[[package]] # p\nversion = \"1.0.0\"\nenabled = true\nid = \"p\"\nnote = 1\n"
         "[package.values]\n"},
        {"entries in brackets",
         "format_version = 2\npackage = [ { id = \"p\" } ]\nfeature = [\n  { package_id = \"p\", id = \"f\", "
         "enabled = false },\n  {package_id = \"p\", id = \"d\", enabled = true, values.b = 1}\n]\n",
         [](ModPackageManager& m) {
             // Entries written as inline tables stay inline, and the new ones take the same form
             // inside the brackets.
             m.selections.at("p").version = "1.0.0";
             feature_f(m).enabled = true;
             feature_f(m).values["a"] = "1";
             // Entry d gives its values with dotted keys, so the addition is values.a next to
             // values.b; a separate values table would define the same table twice.
             m.selections.at("p").features.at("d").values["a"] = "2";
             m.selections["q"].version = "2.0.0";
             // Nothing was said about g's enabled, so its false is written along with the
             // resource, because a feature entry without enabled cannot be read back.
             m.selections.at("p").features["g"].resources["r"] = "/r";
         },
         "format_version = 2\npackage = [ { id = \"p\", version = \"1.0.0\" }, { id = \"q\", version = \"2.0.0\" } ]\n"
         "feature = [\n  { package_id = \"p\", id = \"f\", enabled = true, values = { a = \"1\" } },\n  {package_id = "
         "\"p\", id = \"d\", enabled = true, values.b = 1, values.a = \"2\"}, { package_id = \"p\", id = \"g\", "
         "enabled = false, resources = { r = \"/r\" } }\n]\n"},
        {"entries added to arrays in brackets with none",
         "format_version = 2\npackage = []\nfeature = [ ]\n",
         [](ModPackageManager& m) {
             // An empty array gets its first entry without a leading comma, and the blank inside [
             // ] is kept, ending up before the closing bracket.
             m.selections["q"].version = "2.0.0";
             m.selections.at("q").features["g"].enabled = true;
             m.selections.at("q").features["g"].enabled_explicit = true;
         },
         "format_version = 2\npackage = [{ id = \"q\", version = \"2.0.0\" }]\n"
         "feature = [{ package_id = \"q\", id = \"g\", enabled = true } ]\n"},
        {"lines added to a file of CRLF line ends",
         "format_version = 2\r\n[[feature]]\r\npackage_id = \"p\"\r\nid = \"f\"\r\nenabled = true\r\n",
         [](ModPackageManager& m) {
             // The added lines end in CRLF like the rest of the file. The newline inside the value
             // is data and no line end, so it is written as the escape \n.
             feature_f(m).values["a"] = "1\n2";
             m.selections["q"].version = "2.0.0";
         },
         "format_version = 2\r\n[[feature]]\r\npackage_id = \"p\"\r\nid = \"f\"\r\nenabled = true\r\n"
         "[feature.values]\r\na = \"1\\n2\"\r\n\r\n[[package]]\r\nid = \"q\"\r\nversion = \"2.0.0\"\r\n"},
        {"entries added at the end of a file without a line end", "format_version = 1\n[[package]]\nid = \"p\"",
         [](ModPackageManager& m) {
             // The last line first needs a line end, or the new header would be joined to it. The
             // format also rises from 1 to 2, since a version 1 file cannot hold the feature entry
             // for h.
             m.selections["q"].version = "2.0.0";
             m.selections.at("p").features["h"].enabled = true;
             m.selections.at("p").features["h"].enabled_explicit = true;
         },
         "format_version = 2\n[[package]]\nid = \"p\"\n\n[[package]]\nid = \"q\"\nversion = \"2.0.0\"\n\n[[feature]]\n"
         "package_id = \"p\"\nid = \"h\"\nenabled = true\n"},
    };
    for (const auto& c : cases) {
        // Adds the case's description to a failure, as the cases all fail on the same lines below.
        SCOPED_TRACE(c.what);
        Root root;
        ASSERT_EQ(load(root, c.before), "");
        c.change(root.catalogue);
        // A copy taken before the save, so that the reloaded choices are compared with what was
        // asked for and not with what the save may have left behind.
        const auto chosen = root.catalogue.selections;
        std::string error;
        ASSERT_TRUE(root.catalogue.save_state(&error)) << error;
        EXPECT_EQ(read_file(state_path(root)), c.after);
        // What was written reads back as the selection it was written from.
        ModPackageManager reloaded(root.dir.path());
        ASSERT_TRUE(reloaded.load_state(&error)) << error;
        // An equal size together with the at() calls below rules out both lost and invented
        // entries; the same holds for the features of each package.
        ASSERT_EQ(reloaded.selections.size(), chosen.size());
        for (const auto& [id, selection] : chosen) {
            const ModSelection& read = reloaded.selections.at(id);
            // enabled_explicit is not compared, because it may rightly differ: a feature saved
            // with its default comes back as explicit.
            EXPECT_EQ(read.version, selection.version) << id;
            EXPECT_EQ(read.enabled, selection.enabled) << id;
            ASSERT_EQ(read.features.size(), selection.features.size()) << id;
            for (const auto& [feature_id, chosen_feature] : selection.features) {
                EXPECT_EQ(read.features.at(feature_id).enabled, chosen_feature.enabled) << feature_id;
                EXPECT_EQ(read.features.at(feature_id).values, chosen_feature.values) << feature_id;
                EXPECT_EQ(read.features.at(feature_id).resources, chosen_feature.resources) << feature_id;
            }
        }
    }
}

// A rewrite larger than the reader takes is not written: the file keeps what
// it held, and the caller is told it was too large.
TEST(StateFile, ARewritePastTheReadersCapIsNotWritten) {
    Root root;
    const std::string text = "format_version = 2\n[[package]]\nid = \"p\"\nnote = 'kept'\n";
    ASSERT_EQ(load(root, text), "");
    // The value alone is as long as the cap, so the key, the quotes and the rest of the file push
    // the text past it.
    root.catalogue.selections.at("p").values["big"] = std::string(k_toml_config_max_bytes, 'x');
    std::string error;
    // Starts as false, so that the true expected below must come from save_state.
    bool too_large = false;
    EXPECT_FALSE(root.catalogue.save_state(&error, &too_large));
    EXPECT_TRUE(too_large);
    // The error text is cut to 200 characters in the failure output, which keeps the report
    // readable should the message contain the huge value.
    EXPECT_NE(error.find(": not replaced: the selection takes "), std::string::npos) << error.substr(0, 200);
    // The old text is intact, with the unread key note, so an oversized choice does not cost the
    // user the choices saved before.
    EXPECT_EQ(read_file(state_path(root)), text);
}

}  // namespace state_file_tests
