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

// The most processes a walk of trees holds: past them it looks no deeper.
constexpr int k_platform_tree_walk_max = 4096;

// The living processes of the trees that stand on `parent`'s children which
// `take` accepts (null: every child): those children and every process below
// them, at any depth, whatever user each runs as. -1 when /proc cannot be read.
// With `capped`, whether the walk filled its slots and looked no deeper: then
// there may be more than the count.
int platform_count_tree(int parent, bool (*take)(const TreeChild& child), bool* capped = nullptr);
// The same walk, each process it holds given to `visit` once it is done.
int platform_walk_tree(int parent, bool (*take)(const TreeChild& child), void (*visit)(void* context, int pid),
                       void* context, bool* capped);

// A process as the lines about it name it: its number, its command name
// quoted, and its user (1234 "sleep" (user 0)). Safe in a signal handler.
struct DiagText;
void platform_tree_describe(int pid, DiagText* t);

// Sends `signo` to every child of `parent` (one that has ended and waits to be
// reaped included); the number of children found, or -1 when /proc cannot be
// read. With `missed`, how many of them the signal could not be sent to (one
// that took another user's identity).
int platform_signal_children(int parent, int signo, int* missed = nullptr);

// `signo` to the process the handle holds (the pid where there is none); 0,
// or the error number: ESRCH once it has been reaped.
int platform_tree_signal(int pidfd, int pid, int signo);
