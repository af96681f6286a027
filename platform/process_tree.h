// The children of a process as /proc lists them, found without allocating or
// locking: safe between fork and exec and in a signal handler. Each child is
// held by a handle (a pidfd) taken before it is looked at, so that nothing
// done to it reaches a process that took a reaped child's number.
#pragma once

// A child as the walk shows it.
struct TreeChild {
    int pid;
    int pidfd;    // -1 where the kernel has no pidfd (before Linux 5.3): then the pid alone
    int group;    // its process group
    bool ended;   // a zombie, waiting to be reaped
};

// Calls `visit` for every child of `parent`, the handle open only during the
// call; the number of children, or -1 when /proc cannot be read.
int platform_each_child(int parent, void (*visit)(void* context, const TreeChild& child), void* context);

// The living processes of the trees that stand on `parent`'s children which
// `take` accepts (null: every child): those children and every process below
// them, at any depth, whatever user each runs as. -1 when /proc cannot be read.
int platform_count_tree(int parent, bool (*take)(const TreeChild& child));

// Sends `signo` to every child of `parent` (one that has ended and waits to be
// reaped included); the number of children found, or -1 when /proc cannot be
// read. With `missed`, how many of them the signal could not be sent to (one
// that took another user's identity).
int platform_signal_children(int parent, int signo, int* missed = nullptr);

// `signo` to the process the handle holds (the pid where there is none); 0,
// or the error number: ESRCH once it has been reaped.
int platform_tree_signal(int pidfd, int pid, int signo);
