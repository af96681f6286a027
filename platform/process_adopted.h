// What comes back to this process, the subreaper of its children: the orphans
// of a child's tree whose keeper was ended from outside, and what a keeper
// could not end. Such an orphan is a child of this process that is not a
// keeper held here and not in this process's own process group; a child in
// the group is one this process or a library forked (a message box, a
// posix_spawn), and is left to whoever waits for it. Private to platform/.
#pragma once

// Kills the orphans, then those that come back when they go, and reaps them,
// for up to `deadline_ms`; how many were ended, and in *left how many
// processes are still there (another user's), what they started included.
int process_adopted_end(long deadline_ms, int* left);
// Reaps the orphans that have ended, and nothing else.
void process_adopted_reap();
// SIGTERM to the children this process or a library started, SIGKILL to the
// orphans and to what they leave in turn, for up to `deadline_ms`; no lock,
// no reaping: safe in a signal handler.
void process_adopted_stop_all(long deadline_ms);
