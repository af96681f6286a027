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
// for it, the keeper is the child.
#pragma once
#include <sys/types.h>

#include <cstdint>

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

// The keeper's process id (what to wait for), or -1 with the error number in
// *error. A program that cannot be run ends the keeper with status 127.
pid_t process_keeper_start(const ChildPlan& plan, int* error);
