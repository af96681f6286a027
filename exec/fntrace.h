#pragma once
#include <cstdint>

struct CPUState;

// Set once per run when the game's own code is first dispatched.
int fntrace_is_game_started();
// Marks the game as started (when not yet started) with the consequences of a start.
void fntrace_mark_game_started(CPUState* ctx);
// The per-dispatch hook: every address the dispatcher is handed passes here first.
void fntrace_record(CPUState* ctx, uint32_t address);
