// How the platform layer starts a child: not directly, but under a keeper of
// its own, a small process forked from this one that starts the child and
// watches it. Private to platform/.
//
// The keeper takes in the orphans of the child's tree (it is their subreaper),
// and it ends that whole tree, whatever depth it reached, when this process
// goes (its parent-death signal, from whatever ended it, SIGKILL included),
// when it is asked to (SIGTERM, SIGINT, SIGHUP or SIGQUIT) or when the child
// ends. Then it ends with the child's status: its exit code, or the signal
// that ended it, raised again on itself without a core file. To whoever waits
// for it, the keeper is the child. Before it ends it writes its report (how
// many processes of the tree it could not end) on a pipe of its own: a keeper
// that ends without one was ended from outside, and the child's tree came back
// to this process (the subreaper of its children).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <mutex>

#include "platform/process_run.h"

// How one child starts: its program (a path), arguments and environment, and
// what it gets in place of this process's descriptors.
struct ChildPlan {
    const char* program = nullptr;
    char* const* args = nullptr;
    char* const* envp = nullptr;   // null: this process's environment
    int out = -1;                  // write end for its output, -1: inherited
    bool out_to_stderr_too = true; // the same pipe as its standard error
    bool stdin_null = false;
    const char* cwd = nullptr;
    bool lower_priority = false;   // below the game's, for the child's whole tree
    uint64_t max_file_bytes = PLATFORM_NO_FILE_LIMIT;
};

// Starts the keeper; its id, handle and report pipe in *kept (out_fd is left
// alone), or -1 with the error number in *error. A program that cannot be run
// ends the keeper with status 127.
pid_t process_keeper_start(const ChildPlan& plan, PlatformChild* kept, int* error);

// The keepers started here that their waiter has not reaped yet. A start
// holds the lock from the fork until its keeper is held, so that a look at
// this process's children under the lock never takes a new keeper for an
// orphan. Held: safe in a signal handler.
bool process_keeper_held(int pid);
void process_keeper_forget(int pid);
std::mutex& process_keeper_start_lock();

// What a keeper reports before it ends.
struct KeeperReport {
    char mark;      // 'K'
    bool capped;    // the walk of its tree stopped at its cap: at least `left`
    uint32_t left;  // processes of the tree it could not end (another user's)
};

// A keeper's report pipe, closed by its waiter once done; left open once the
// end of the process collects the reports.
void process_keeper_close_report(int fd);
// At the end of the process, once every keeper was asked to stop: waits up to
// `deadline_ms` for the reports of those still held, and gives each report to
// `seen`, or null for a keeper that sent none in time. A report its waiter
// read first is not given again. Safe in a signal handler.
void process_keeper_end_reports(long deadline_ms, void (*seen)(int pid, const char* name, const KeeperReport* report));
// The end's collection has begun: a report missing then was taken by it.
bool process_keeper_ending();
