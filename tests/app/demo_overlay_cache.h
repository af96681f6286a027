// The demo's game file with extra [runtime] lines, and its overlay compiled
// ahead into the cache where the program's native-overlay loader reads it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/game_config.h"
#include "config/overlay_codegen_hash.h"
#include "overlays/overlay_abi.h"
#include "tests/app/demo_game_folder.h"
#include "tests/app/vandrel_install.h"

// The demo's game folder in the working folder, its game.toml with extra
// [runtime] lines.
inline std::string write_game_toml(const VandrelInstall& v, const std::string& runtime_lines) {
    std::string text = read_file(DEMO_GAME_TOML);
    const size_t at = text.find("[runtime]\n");
    text.insert(at + 10, runtime_lines);
    return write_demo_game_folder(v, "game.toml", text);
}

// The demo's compiled overlay (or another of its libraries) where the program's loader reads it.
inline void prepare_cache(const VandrelInstall& v, const std::string& game_toml, const char* backend,
                          const char* shard_dir = DEMO_OVERLAY_SHARD_DIR) {
    const VandrelV4::GameConfig g = VandrelV4::load_game_config(game_toml);
    char folder[1024];
    ASSERT_TRUE(overlay_cache_folder(v.in_inst("cache").c_str(), g.id.c_str(), backend,
                                     VandrelV4::overlay_codegen_config_hash(g), folder, sizeof folder));
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(shard_dir)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".so" || ext == ".ranges") fs::copy_file(e.path(), fs::path(folder) / e.path().filename());
    }
}
