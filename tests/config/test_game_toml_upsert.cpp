/*
 * Checks how upsert_game_toml_controller_bool sets one boolean in the [controller] table of a
 * game.toml by editing its text. The table-driven tests prepare a file in a TempDir, call the
 * function and compare the whole text, so lines the edit should not touch are checked along with
 * the one it writes. Input that a line edit cannot handle must give false and leave what was there
 * as it was.
 */
#include <gtest/gtest.h>

#include "platform/toml_file.h"

#include <filesystem>
#include <string>

#include "config/user_settings.h"
#include "tests/testkit/temp_dir.h"

using namespace VandrelV4;

namespace {

// One edit: the file holds before, key is set to value, and the file must then equal after
// exactly, blank lines and final line feed included.
struct UpsertCase {
    const char* name;
    const char* before;
    const char* key;
    bool value;
    const char* after;
};

TEST(GameTomlUpsert, EditsOnlyTheControllerKey) {
    const UpsertCase cases[] = {
        {"no table, no final line feed", "[game]\nname = \"x\"", "rumble", true,
         "[game]\nname = \"x\"\n\n[controller]\nrumble = true\n"},
        {"no table", "[game]\n", "rumble", false, "[game]\n\n[controller]\nrumble = false\n"},
        {"replace without blank", "[controller]\n  rumble=false # old\nx = 1\n", "rumble", true,
         "[controller]\nrumble = true\nx = 1\n"},
        {"replace with other spacing", "[controller]\nrumble\t  =  false\n", "rumble", true,
         "[controller]\nrumble = true\n"},
        {"commented key is skipped", "[controller]\n# rumble = false\nx = 1\n\n[video]\n", "rumble", true,
         "[controller]\n# rumble = false\nx = 1\nrumble = true\n\n[video]\n"},
        {"trailing comment line counts", "[controller]\nx = 1\n# end\n\n", "rumble", true,
         "[controller]\nx = 1\n# end\nrumble = true\n\n"},
        {"empty table before another", "[controller]\n[video]\nvsync = \"on\"", "rumble", false,
         "[controller]\nrumble = false\n[video]\nvsync = \"on\""},
        {"longer key is another key", "[controller]\nrumble_strength = 2\n", "rumble", true,
         "[controller]\nrumble_strength = 2\nrumble = true\n"},
        {"header with blanks, CRLF", "[ controller ]\r\nrumble = true\r\n", "rumble", false,
         "[ controller ]\nrumble = false\n"},
        {"key elsewhere is left alone", "[video]\nrumble = 1\n[controller]\n", "rumble", true,
         "[video]\nrumble = 1\n[controller]\nrumble = true\n"},
    };
    TempDir dir;
    for (const UpsertCase& c : cases) {
        const std::string path = dir.file("game.toml");
        ASSERT_TRUE(write_file(path, c.before));
        EXPECT_TRUE(upsert_game_toml_controller_bool(path, c.key, c.value)) << c.name;
        const std::string after = read_file(path);
        EXPECT_EQ(after, c.after) << c.name;
        // The comparison alone would not show that the expected text is valid TOML, so the result
        // is parsed too.
        EXPECT_NO_THROW(toml_parse_file(path)) << c.name;
    }
}

TEST(GameTomlUpsert, MissingFileIsCreated) {
    TempDir dir;
    EXPECT_TRUE(upsert_game_toml_controller_bool(dir.file("game.toml"), "analog", true));
    // The blank line that separates a new table from earlier text is written even when there is no
    // earlier text.
    EXPECT_EQ(read_file(dir.file("game.toml")), "\n[controller]\nanalog = true\n");
}

TEST(GameTomlUpsert, RefusesWhatALineEditWouldBreak) {
    // The first four cases have a key that cannot be written bare. The other four have text that
    // already defines controller or rumble in a form an added line would clash with.
    struct Refused {
        const char* name;
        const char* text;
        const char* key;
    } cases[] = {
        {"null key", "", nullptr},
        {"empty key", "", ""},
        {"key needing quotes", "", "a b"},
        {"key with a line break", "", "a\n[x]"},
        {"inline table", "controller = { rumble = true }\n", "rumble"},
        {"dotted root keys", "controller.rumble = true\n", "rumble"},
        {"array of tables", "[[controller]]\nx = 1\n", "rumble"},
        {"key is a sub-table", "[controller]\nrumble.strength = 1\n", "rumble"},
    };
    TempDir dir;
    for (const Refused& c : cases) {
        const std::string path = dir.file("game.toml");
        ASSERT_TRUE(write_file(path, c.text));
        EXPECT_FALSE(upsert_game_toml_controller_bool(path, c.key, true)) << c.name;
        EXPECT_EQ(read_file(path), c.text) << c.name;
    }
}

// A file that exists but cannot be read whole is neither replaced nor edited.
TEST(GameTomlUpsert, UnreadableFileIsLeftUntouched) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string link_target;  // game.toml is a link to this
    } cases[] = {
        {"cannot be opened (a link to itself)", "game.toml"},
        {"opens, then reading fails", "/proc/self/mem"},
        {"a folder", dir.file("folder")},
    };
    std::filesystem::create_directory(dir.file("folder"));
    for (const Case& c : cases) {
        const std::string path = dir.file("game.toml");
        // The first target is relative, so it resolves beside the link and names the link itself.
        std::filesystem::create_symlink(c.link_target, path);
        EXPECT_FALSE(upsert_game_toml_controller_bool(path, "rumble", true)) << c.name;
        // Writing a new file and renaming it over the path would replace the link with a regular
        // file, so the link and its target are both compared.
        EXPECT_TRUE(std::filesystem::is_symlink(path) && std::filesystem::read_symlink(path) == c.link_target)
            << c.name;
        // remove deletes the link and not its target; create_symlink needs the name free for the
        // next case.
        std::filesystem::remove(path);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder")));
}

TEST(GameTomlUpsert, UnwritablePathGivesFalse) {
    TempDir dir;
    // blocker is a regular file, so no path below it can be opened or created.
    ASSERT_TRUE(write_file(dir.file("blocker"), "x"));
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir.file("blocker/game.toml"), "rumble", true));
}

}  // namespace
