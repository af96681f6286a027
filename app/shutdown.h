// The ordered shut-down: what must be released before the process ends, on
// every orderly end of a run.
#pragma once

// Netplay and rewind, memory cards, background compilation, overlay capture,
// audio, controllers, the debug server. Safe when parts never started.
void shutdown_runtime();
// The end after the run loop returned: shutdown_runtime, then the presenter,
// renderer, window and SDL.
void shutdown_after_run();
