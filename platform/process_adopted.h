// What comes back to this process, the subreaper of its children: the orphans
// of a child's tree whose keeper was ended from outside, and what a keeper
// could not end. Such an orphan is a child of this process that is not a
// keeper held here and not in this process's own process group; a child in
// the group is one this process or a library forked (a message box, a
// posix_spawn), and is left to whoever waits for it while the process runs.
// At its end nobody waits any more: every child and what it leaves is ended,
// or counted and named. Private to platform/.
#pragma once

// Kills the orphans, then those that come back when they go, and reaps them,
// for up to `deadline_ms`; how many were ended, and in *left how many
// processes are still there (another user's), what they started included
// (*capped: at least that many, the walk stopped at its cap).
int process_adopted_end(long deadline_ms, int* left, bool* capped);
// Reaps the orphans that have ended, and nothing else.
void process_adopted_reap();
// At the end of the process, for up to `deadline_ms`: SIGTERM to the keepers,
// SIGTERM and after a short grace SIGKILL to the children this process or a
// library forked (a message box that ignores SIGTERM), SIGKILL to the orphans
// and to what they all leave in turn, whoever started it. No lock, no
// reaping: safe in a signal handler.
void process_adopted_stop_all(long deadline_ms);
// Once the keepers have reported: kills what they left here, waiting up to
// `deadline_ms` for it and the keepers to end, then finds every process still
// standing on a child that is no keeper, at any depth (another user's, or one
// that would not die), whoever started it. When there are any, `counted` is
// given their number (at least that many when `capped`: the walk stopped at
// its cap), then `seen` each one held. Their number. Safe in a signal handler.
int process_adopted_left(long deadline_ms, void (*counted)(int count, bool capped), void (*seen)(int pid));
