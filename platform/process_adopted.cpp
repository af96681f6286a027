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

struct AdoptedStopAll {
    bool first;  // only the first round signals the children someone waits for
    int killable;
};

void adopted_stop_visit(void* context, const TreeChild& child) {
    auto* stop = static_cast<AdoptedStopAll*>(context);
    if (!adopted_orphan(child)) {
        if (stop->first) platform_tree_signal(child.pidfd, child.pid, SIGTERM);
        return;
    }
    if (child.ended) return;
    if (platform_tree_signal(child.pidfd, child.pid, SIGKILL) != EPERM) ++stop->killable;
}

}  // namespace

int process_adopted_end(long deadline_ms, int* left) {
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
            const int tree = seen ? platform_count_tree(static_cast<int>(getpid()), adopted_living_orphan) : 0;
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
    const long deadline = adopted_now_ms() + deadline_ms;
    for (bool first = true;; first = false) {
        AdoptedStopAll stop{first, 0};
        platform_each_child(static_cast<int>(getpid()), adopted_stop_visit, &stop);
        if (stop.killable == 0 || adopted_now_ms() >= deadline) return;
        adopted_pause();
    }
}
