#pragma once

// Set once per run when the game's own code is first dispatched.
int fntrace_is_game_started();
