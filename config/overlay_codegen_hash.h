// The fingerprint of the game settings that compiled overlay code depends on;
// it keys the compiled-overlay cache.
#pragma once
#include <cstdint>

#include "config/game_config.h"

namespace VandrelV4 {

// 32-bit FNV-1a over the hashed sites, word lists, flags, patches and the
// load-charge batch; lists are sorted (copies) so file order does not matter.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace VandrelV4
