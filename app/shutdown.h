// The ordered shut-down: what must be released before the process ends, on
// every orderly end of a run.
#pragma once

// Netplay and rewind, memory cards, background compilation, overlay capture,
// audio, controllers, the debug server. Safe when parts never started.
void shutdown_runtime();
// The end after the run loop returned: shutdown_runtime, then the presenter,
// renderer, window and SDL.
void shutdown_after_run();
// What a slice of the guest's work takes once the host raised its attention
// (core/stop_poll.h): a stop asked for by a signal, a window lost, a waiting
// debug request ("quit" among them). The first two end the run in order, as
// at a host frame; the start-up installs it.
void shutdown_take_host_attention();
