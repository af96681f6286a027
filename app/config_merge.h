// Merging the configuration into the running system: game.toml, then the
// present keys of settings.toml, then the values mods own, then the
// environment; later sources win. Each function copies values into the
// modules' settings and the start-up's LaunchValues, and logs what it changed.
#pragma once
#include "app/launch_values.h"
#include "config/game_config.h"
#include "config/user_settings.h"

// game.toml (the widescreen tables included).
void merge_game_config(const VandrelV4::GameConfig& g, LaunchValues* v);
// The run-time overlay region above the game's compiled text: from its load
// address and text size, then a configured floor, then PSX_OVERLAY_REGION_FLOOR.
void set_overlay_region(uint32_t load_address, uint32_t text_size, bool has_floor, uint32_t floor);
// The [widescreen] tables, handed to the GPU and GTE widescreen setters in order.
void merge_widescreen(const VandrelV4::GameConfig& g);
// settings.toml: only the keys the file gave; with the disc choice.
void merge_user_settings(const VandrelV4::UserSettings& s, LaunchOptions* o, LaunchValues* v);
// The controller lock, the clamps of mod-owned features and the environment
// overrides of the presentation switches.
void merge_locks_and_environment(LaunchValues* v);
// game_options.toml beside game.toml: the values the game keeps only in RAM,
// carried between runs in the writable-state directory.
void setup_game_options(const std::string& game_config_path, const LaunchValues& v);
// Mod-chosen values: forgotten before the plug-ins activate, taken over after.
void reset_mod_choices();
void take_mod_choices(bool netplay_requested, LaunchValues* v);
