// The run-time block of game.toml: [localization], [runtime], [tindle_timing],
// [video], [audio] and [controller] of the parsed document.
#pragma once
#include <filesystem>

#include "platform/toml_file.h"

#include "config/runtime_config.h"

namespace VandrelV4 {

// Throws on the first problem (std::runtime_error, or TomlTypeError for wrong
// types); relative paths resolve against `project_root`.
RuntimeConfig parse_runtime_block(const TomlValue& document, const std::filesystem::path& project_root);

}  // namespace VandrelV4
