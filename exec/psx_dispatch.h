// The dispatcher's shared state as the interrupt delivery, the BIOS hooks and
// the entry trace see it.
#pragma once
#include <cstdint>

// Nesting depth of dispatcher activations.
extern int32_t g_psx_dispatch_depth;

// 1 when the address lies in the game's text.
int psx_game_address_in_text(uint32_t address);
// 1 when the address has a generated game function whose code is unchanged in RAM.
int psx_game_text_native_ok(uint32_t address);
