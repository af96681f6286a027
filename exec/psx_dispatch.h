// The dispatcher's game-table services and its nesting depth.
#pragma once
#include <cstdint>

struct CPUState;

// Dispatcher activations on the host stack (0 on entry: outermost).
extern int32_t g_psx_dispatch_depth;

// 1 when address & 0x1FFFFFFF lies in the game text window 0x10000..0x957FF.
int psx_game_address_in_text(uint32_t address);
// 1 when the game table has a row for the address and every code range of the
// row is unchanged in RAM; the two give the same answer.
int psx_game_text_native_ok(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
// Runs the generated game function of the address; 1 when it ran, 0 when there
// is no row or its code changed.
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address);
