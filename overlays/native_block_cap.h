// How many distinct guest addresses the native block list holds: every source
// of the list (game.toml, PSX_NATIVE_BLOCK, the debug server) has this bound.
#pragma once

inline constexpr int k_native_block_cap = 64;
