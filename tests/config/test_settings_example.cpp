// The annotated settings example beside the README, read through the real
// settings reader. Its keys are shown commented out ("#key = value"), so the
// file copied whole sets nothing; with the marks removed it names every key the
// reader takes and no other, and each value it shows is one the reader accepts.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "platform/toml_file.h"
#include "tests/testkit/temp_dir.h"

using namespace VandrelV4;

namespace {

// A key line shown commented out: "#" and the key at once ("# " begins prose).
bool shown_key(const std::string& line) { return line.size() > 1 && line[0] == '#' && line[1] >= 'a' && line[1] <= 'z'; }

// The example with the mark of each key line removed.
std::string uncommented() {
    std::ifstream in(VANDREL_SETTINGS_EXAMPLE);
    std::string line, text;
    while (std::getline(in, line)) text += (shown_key(line) ? line.substr(1) : line) + "\n";
    return text;
}

// "table.key" of every key shown; a key outside any table is reported.
std::set<std::string> example_keys() {
    std::set<std::string> keys;
    TempDir dir;
    EXPECT_TRUE(write_file(dir.file("settings.toml"), uncommented()));
    const TomlValue doc = toml_parse_file(dir.file("settings.toml"));
    for (const auto& [table, body] : doc.as_table()) {
        if (!body.is_table()) {
            ADD_FAILURE() << table << " is not a table";
            continue;
        }
        for (const auto& [key, value] : body.as_table()) keys.insert(table + "." + key);
    }
    return keys;
}

// Each key line shown, uncommented under its table header, as a file of its own.
std::vector<std::pair<std::string, std::string>> one_key_files() {
    std::vector<std::pair<std::string, std::string>> files;
    std::ifstream in(VANDREL_SETTINGS_EXAMPLE);
    std::string line, table;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            table = line.substr(1, line.find(']') - 1);
            continue;
        }
        if (!shown_key(line)) continue;
        line.erase(0, 1);
        const std::string key = line.substr(0, line.find_first_of(" ="));
        files.emplace_back(table + "." + key, "[" + table + "]\n" + line + "\n");
    }
    return files;
}

}  // namespace

TEST(SettingsExample, NamesEveryKeyTheReaderTakesAndNoOther) {
    const std::set<std::string> in_file = example_keys();
    const std::vector<std::string> names = user_settings_key_names();
    const std::set<std::string> known(names.begin(), names.end());
    for (const std::string& k : in_file) EXPECT_TRUE(known.count(k)) << k << " is not a key the reader takes";
    for (const std::string& k : known) EXPECT_TRUE(in_file.count(k)) << k << " is missing from the example";
    EXPECT_EQ(known.size(), names.size());  // no key is read twice
}

TEST(SettingsExample, EveryValueShownIsAccepted) {
    TempDir dir;
    const std::string path = dir.file("settings.toml");
    const auto files = one_key_files();
    EXPECT_EQ(files.size(), example_keys().size());
    for (const auto& [name, text] : files) {
        ASSERT_TRUE(write_file(path, text));
        const UserSettings s = load_user_settings(path);
        EXPECT_FALSE(s.parse_failed) << name;
        EXPECT_TRUE(s != UserSettings{}) << name << ": the reader dropped the value shown";
    }
    ASSERT_TRUE(write_file(dir.file("whole.toml"), uncommented()));
    const UserSettings whole = load_user_settings(dir.file("whole.toml"));
    EXPECT_FALSE(whole.parse_failed);
    EXPECT_TRUE(whole.ignored.empty()) << whole.ignored.front();
    EXPECT_EQ(whole.renderer, 1);
    EXPECT_EQ(whole.pad_device[0], "keyboard");
}

// Copied whole as settings.toml the example changes nothing: no key is set, so
// game.toml's values and the program's defaults stand (a key set to the value
// it shows would still win over game.toml's).
TEST(SettingsExample, CopiedWholeItSetsNothing) {
    TempDir dir;
    const std::string path = dir.file("settings.toml");
    ASSERT_TRUE(write_file(path, read_file(VANDREL_SETTINGS_EXAMPLE)));
    const UserSettings s = load_user_settings(path);
    EXPECT_FALSE(s.parse_failed);
    EXPECT_TRUE(s == UserSettings{});
}
