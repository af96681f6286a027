// Orphans that came back to this process: told apart from the children that
// someone here waits for, ended, and reaped through a handle, so that no
// status is taken from another waiter and no signal reaches a process that
// took a reaped orphan's number.
#include "platform/process_adopted.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/host_clock.h"
#include "platform/process_keeper.h"
#include "platform/process_tree.h"

namespace {

bool adopted_orphan(const TreeChild& child) { return child.group != getpgrp() && !process_keeper_held(child.pid); }

bool adopted_living_orphan(const TreeChild& child) { return !child.ended && adopted_orphan(child); }

long adopted_now_ms() { return static_cast<long>(platform_monotonic_ns() / 1000000u); }

void adopted_pause() { platform_sleep_ms(5); }

struct AdoptedSweep {
    bool kill;
    int living, ended, refused;
};

void adopted_reap_one(const TreeChild& child) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (child.pidfd >= 0)
        waitid(P_PIDFD, static_cast<id_t>(child.pidfd), &info, WEXITED | WNOHANG);
    else
        waitpid(child.pid, nullptr, WNOHANG);
}

void adopted_visit(void* context, const TreeChild& child) {
    auto* sweep = static_cast<AdoptedSweep*>(context);
    if (!adopted_orphan(child)) return;
    if (child.ended) {
        adopted_reap_one(child);
        ++sweep->ended;
        return;
    }
    if (!sweep->kill) return;
    if (platform_tree_signal(child.pidfd, child.pid, SIGKILL) == EPERM)
        ++sweep->refused;
    else
        ++sweep->living;
}

// How long a child this process or a library forked (a message box) has to
// end on SIGTERM at the end of the process before it is killed.
constexpr long k_asked_grace_ms = 200;

struct AdoptedStopAll {
    bool first;     // only the first round asks the children someone waits for to stop
    bool kill_all;  // their grace is over: killed too
    int pending;    // living processes that may yet end
};

// At the end of the process nobody waits for any child any more: a keeper is
// asked to stop (it ends its own tree), a child forked here is asked, then
// killed, and an orphan is killed at once. What a killed child leaves comes
// back here and is killed in the next round.
void adopted_stop_visit(void* context, const TreeChild& child) {
    auto* stop = static_cast<AdoptedStopAll*>(context);
    if (child.ended) return;
    if (process_keeper_held(child.pid)) {
        if (stop->first) platform_tree_signal(child.pidfd, child.pid, SIGTERM);
        return;
    }
    if (child.group == getpgrp() && !stop->kill_all) {
        if ((!stop->first || platform_tree_signal(child.pidfd, child.pid, SIGTERM) != EPERM)) ++stop->pending;
        return;
    }
    if (platform_tree_signal(child.pidfd, child.pid, SIGKILL) != EPERM) ++stop->pending;
}

// The keepers that have not ended yet: each may still leave what it could not end here.
void adopted_keeper_visit(void* context, const TreeChild& child) {
    if (!child.ended && process_keeper_held(child.pid)) ++static_cast<AdoptedStopAll*>(context)->pending;
}

bool adopted_living_non_keeper(const TreeChild& child) { return !child.ended && !process_keeper_held(child.pid); }

}  // namespace

int process_adopted_end(long deadline_ms, int* left, bool* capped) {
    std::lock_guard<std::mutex> hold(process_keeper_start_lock());
    const long deadline = adopted_now_ms() + deadline_ms;
    int ended = 0;
    for (;;) {
        AdoptedSweep sweep{true, 0, 0, 0};
        platform_each_child(static_cast<int>(getpid()), adopted_visit, &sweep);
        ended += sweep.ended;
        if (sweep.living == 0 || adopted_now_ms() >= deadline) {
            // What is left counts what it started in turn, which is no child of this process.
            const int seen = sweep.living + sweep.refused;
            *capped = false;
            const int tree = seen ? platform_count_tree(static_cast<int>(getpid()), adopted_living_orphan, capped) : 0;
            *left = tree >= 0 ? tree : seen;
            return ended;
        }
        adopted_pause();
    }
}

void process_adopted_reap() {
    std::lock_guard<std::mutex> hold(process_keeper_start_lock());
    AdoptedSweep sweep{false, 0, 0, 0};
    platform_each_child(static_cast<int>(getpid()), adopted_visit, &sweep);
}

void process_adopted_stop_all(long deadline_ms) {
    const long start = adopted_now_ms(), deadline = start + deadline_ms;
    for (bool first = true;; first = false) {
        AdoptedStopAll stop{first, adopted_now_ms() - start >= k_asked_grace_ms, 0};
        platform_each_child(static_cast<int>(getpid()), adopted_stop_visit, &stop);
        if (stop.pending == 0 || adopted_now_ms() >= deadline) return;
        adopted_pause();
    }
}

namespace {

// What is left, held so that it is counted before it is named.
struct AdoptedLeft {
    int pids[k_platform_tree_walk_max];
    int held;
};

void adopted_left_visit(void* context, int pid) {
    auto* left = static_cast<AdoptedLeft*>(context);
    if (left->held < k_platform_tree_walk_max) left->pids[left->held++] = pid;
}

}  // namespace

int process_adopted_left(long deadline_ms, void (*counted)(int count, bool capped), void (*seen)(int pid)) {
    const long deadline = adopted_now_ms() + deadline_ms;
    for (;;) {
        AdoptedStopAll stop{false, true, 0};
        platform_each_child(static_cast<int>(getpid()), adopted_stop_visit, &stop);
        platform_each_child(static_cast<int>(getpid()), adopted_keeper_visit, &stop);
        if (stop.pending == 0 || adopted_now_ms() >= deadline) break;
        adopted_pause();
    }
    AdoptedLeft left;
    left.held = 0;
    bool capped = false;
    const int count =
        platform_walk_tree(static_cast<int>(getpid()), adopted_living_non_keeper, adopted_left_visit, &left, &capped);
    if (count <= 0) return count;
    counted(count, capped);
    for (int i = 0; i < left.held; ++i) seen(left.pids[i]);
    return count;
}
