// Every configuration reader refuses text that is not UTF-8, or too large,
// before the TOML library sees it, and names the file and the byte offset.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "config/bios_profile.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/user_settings.h"
#include "platform/toml_file.h"
#include "tests/testkit/temp_dir.h"

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

std::string error_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// A quoted string cut inside a two-byte sequence: the shortest text that made
// the TOML library read past the end of its buffer.
const std::string k_cut_sequence = "'\xDF'";

TEST(TomlInputChecks, StrictReadersNameTheFileAndTheOffset) {
    TempDir dir;
    fs::create_directory(dir.file(".git"));
    struct Case {
        const char* name;
        std::string text;
        std::string message_tail;
        std::function<void(const fs::path&)> read;
    } cases[] = {
        {"game.toml", k_cut_sequence, "not valid UTF-8 at byte 1", [](const fs::path& p) { load_game_config(p); }},
        {"bios.toml", "[program]\nname = \"caf\xC3\"\n", "not valid UTF-8 at byte 21",
         [](const fs::path& p) { load_bios_config(p); }},
        {"game_options.toml", "# \xED\xA0\x80 surrogate\n", "not valid UTF-8 at byte 2",
         [](const fs::path& p) { load_game_options(p); }},
        {"game.toml", std::string(k_toml_file_max_bytes + 1, '#'),
         "larger than the " + std::to_string(k_toml_file_max_bytes) + "-byte limit",
         [](const fs::path& p) { load_game_config(p); }},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(write_file(path, c.text));
        EXPECT_EQ(error_of([&] { c.read(path); }), path + ": " + c.message_tail) << c.name;
    }
}

TEST(TomlInputChecks, SettingsFileIsFlaggedAsBroken) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("settings.toml"), "[video]\nrenderer = " + k_cut_sequence + "\n"));
    const UserSettings s = load_user_settings(dir.file("settings.toml"));
    EXPECT_TRUE(s.parse_failed);
    EXPECT_FALSE(s.has_renderer);
}

TEST(TomlInputChecks, WellFormedMultiByteTextStillLoads) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("settings.toml"), "\xEF\xBB\xBF# \xF0\x9F\x8E\xAE\n[netplay]\nplayer_name = \"\xE3\x83\xAA\xC3\xA9\"\n"));
    const UserSettings s = load_user_settings(dir.file("settings.toml"));
    EXPECT_FALSE(s.parse_failed);
    EXPECT_EQ(s.player_name, "\xE3\x83\xAA\xC3\xA9");
}

}  // namespace
