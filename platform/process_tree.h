// The children of a process as /proc lists them, found without allocating or
// locking: safe between fork and exec and in a signal handler.
#pragma once

// Sends `signo` to every child of `parent` (one that has ended and waits to be
// reaped included); the number of children found, or -1 when /proc cannot be
// read. With `missed`, how many of them the signal could not be sent to (one
// that took another user's identity).
int platform_signal_children(int parent, int signo, int* missed = nullptr);
