#pragma once
#include <cstdint>

struct CPUState;

// Set once per run when the game's own code is first dispatched.
int fntrace_is_game_started();
// Marks the game as started (when not yet started) with the consequences of a start.
void fntrace_mark_game_started(CPUState* ctx);

// A dispatch of address: marks the game as started when it is the game's entry.
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t address);
