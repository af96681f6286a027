// The dispatcher's game table lookups.
#pragma once
#include <cstdint>

// 1 when address & 0x1FFFFFFF lies in the game text window.
int psx_game_address_in_text(uint32_t address);
// 1 when the game table has a row (entry or resume) for the address.
int psx_game_is_function_entry(uint32_t address);
