// The children of a process as /proc lists them, found without allocating or
// locking: safe between fork and exec and in a signal handler.
#pragma once

// Sends `signo` to every child of `parent` (one that has ended and waits to be
// reaped included); the number of children signalled, or -1 when /proc cannot
// be read.
int platform_signal_children(int parent, int signo);
