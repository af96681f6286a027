// The demo's game folder copied into a test's working folder as the build lays
// it out: a game.toml, the root marker that makes the folder its own project
// root, and (unless left out) the translation table there. A copy plays the
// demo's own picture wherever the test folder lies.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/vandrel_install.h"

// Writes `game_toml` as `name` in the working folder, beside the demo's root
// marker and translations/; returns its path.
inline std::string write_demo_game_folder(const VandrelInstall& v, const std::string& name,
                                          const std::string& game_toml, bool with_table = true) {
    const auto over = fs::copy_options::overwrite_existing;
    std::error_code ec;
    fs::copy_file(fs::path(DEMO_GAME_TOML).parent_path() / ".gitignore", v.in_work(".gitignore"), over, ec);
    EXPECT_FALSE(ec) << "the demo's root marker: " << ec.message();
    if (with_table) {
        fs::create_directories(v.in_work("translations"));
        fs::copy_file(DEMO_TRANSLATION, v.in_work("translations/demo.toml"), over, ec);
        EXPECT_FALSE(ec) << "the demo's translation table: " << ec.message();
    }
    const std::string path = v.in_work(name);
    EXPECT_TRUE(write_file(path, game_toml));
    return path;
}

// The demo's game.toml naming a disc that is not there: the start-up asks
// for one. Its path, "" when the demo's game.toml names no discs.
inline std::string game_without_its_disc(const VandrelInstall& v) {
    std::string game = read_file(DEMO_GAME_TOML);
    const size_t discs = game.find("discs = [");
    if (discs == std::string::npos) return {};
    game.replace(discs, game.find('\n', discs) - discs, "discs = [\"" + v.in_work("missing.cue") + "\"]");
    return write_demo_game_folder(v, "game.toml", game, false);
}
