// Private to the game.toml loader: the readers of its sections, called in the
// file's loading order. Each fills its members of the record under
// construction and throws on the first problem; `where` is the configuration
// path as UTF-8, the prefix of the messages that carry one.
#pragma once
#include <string>

#include "config/config_toml.h"
#include "config/game_config.h"

namespace VandrelV4::config_loader {

void read_netplay(const TomlValue& root, GameConfig& cfg);
void read_video(const TomlValue& root, GameConfig& cfg);
void read_data_shards(const TomlValue& root, GameConfig& cfg);
void read_vsync_query(const TomlValue& root, GameConfig& cfg, const std::string& where);
void read_widescreen(const TomlValue& root, GameConfig& cfg, const std::string& where);

}  // namespace VandrelV4::config_loader
