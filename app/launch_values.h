// What one start-up works with: the launch request from the command line, and
// the values merged from the configuration files, the environment and the
// mods that later start-up steps read. Both live in the entry function.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "state/netplay.h"

struct LaunchOptions {
    std::string bios_path = "bios/SCPH1001.BIN";
    bool bios_chosen = false;
    std::optional<std::string> game_config;  // --game, later the game.toml found
    std::optional<std::string> disc;         // --disc
    std::optional<std::string> memcard_dir;  // --memcard-dir
    int renderer = -1;                       // -1 none, 0 software, 1 opengl, 2 vulkan
    std::optional<std::string> window_title;
    PsxNetplayConfig netplay{};
    std::deque<std::string> joined;  // path values re-joined from split arguments
};

// The inputs of the native-overlay set-up, gathered from game.toml.
struct OverlaySetupValues {
    std::filesystem::path project_root;
    std::string game_id;
    std::filesystem::path config_path;
    bool capture_history = false;
    std::string persist_dir;
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;
    bool has_gcc_cmd = false;
    std::string gcc_cmd;
    bool has_tcc_cmd = false;
    std::string tcc_cmd;
};

struct LaunchValues {
    bool has_game_config = false;
    std::string game_name, game_id, region;
    std::string exe_path;
    uint32_t load_address = 0, entry_address = 0;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::vector<std::filesystem::path> discs;  // candidates of game.toml
    int disc_index = 1;                        // 1-based
    std::filesystem::path disc_path;           // current disc
    std::filesystem::path state_dir;           // writable-state directory
    std::array<std::string, 2> card_path{};
    std::array<bool, 2> card_enabled{true, true};
    std::string language = "en";
    std::string window_title = "Orvelle Recompiled";
    std::array<std::string, 2> device{"keyboard", "none"};
    std::array<int, 2> pad_mode{1, 1};
    std::array<int, 2> config_pad_mode{1, 1};  // what game.toml gave, for the controller lock
    std::array<int, 2> slot_deadzone{3277, 3277};
    int deadzone = -1;  // global; -1 unset
    bool controller_lock = false;
    bool has_disc_speed = false;
    std::string disc_speed;
    int instant_budget = 0;
    std::vector<VandrelV4::RuntimeConfig::WarmCdRoute> warm_routes;
    bool fast_boot = false, bios_hle = false, keep_intro = false;
    bool offer_vulkan = false;
    int players = 0;  // [game] players
    bool overlay_cache = false;
    OverlaySetupValues overlay;
};
