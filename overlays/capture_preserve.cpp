// The preserve writer: commits the evidence of code that a DMA load overwrote,
// in order, retrying failures; and the shut-down drain of pending snapshots.
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "overlays/capture_internal.h"
#include "overlays/overlay_capture.h"
#include "platform/host_clock.h"
#include "platform/thread_bounded.h"
#include "platform/thread_setup.h"

// Never destroyed: a process that exits while the writer waits (a debug
// "quit", any exit without the shut-down drain) would block in the
// condition's destructor for good.
static std::mutex& s_preserve_mutex = *new std::mutex;
static std::condition_variable& s_preserve_cond = *new std::condition_variable;
static OverlayCaptureSnapshot* s_preserve_head = nullptr;
static OverlayCaptureSnapshot* s_preserve_tail = nullptr;
static bool s_preserve_stop = false;
// Joined within a deadline; a writer left runs on with what it has queued
// (all of it never destroyed).
static PlatformThread* s_preserve_thread = nullptr;
// The shut-down drain: the retries of a snapshot in hand, about two seconds.
static constexpr uint32_t k_preserve_stop_ms = 3000;

static void queue_push(OverlayCaptureSnapshot* snap) {
    snap->next = nullptr;
    if (s_preserve_tail) s_preserve_tail->next = snap;
    else s_preserve_head = snap;
    s_preserve_tail = snap;
}

static void preserve_main() {
    platform_thread_name_self("overlay-preserve-write");
    platform_thread_lower_priority_self();
    for (;;) {
        OverlayCaptureSnapshot* snap = nullptr;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(s_preserve_mutex);
            s_preserve_cond.wait(lock, [] { return s_preserve_head != nullptr || s_preserve_stop; });
            if (!s_preserve_head) return;
            snap = s_preserve_head;
            s_preserve_head = snap->next;
            if (!s_preserve_head) s_preserve_tail = nullptr;
            stopping = s_preserve_stop;
        }
        if (capture_snapshot_commit(snap, "preserve-outgoing") != 0) {
            capture_snapshot_free(snap);
            continue;
        }
        ++snap->retries;
        if (stopping && snap->retries > 4) {
            fprintf(stderr, "vandrel: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
            capture_snapshot_free(snap);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(s_preserve_mutex);
            queue_push(snap);
        }
        platform_sleep_ms(snap->retries >= 4 ? 1000 : snap->retries * 100);
    }
}

int capture_preserve_start() {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    if (s_preserve_thread) return 1;
    s_preserve_stop = false;
    s_preserve_thread = platform_thread_start("the overlay preserve writer", preserve_main);
    return s_preserve_thread != nullptr;
}

int capture_preserve_enqueue(OverlayCaptureSnapshot* snap) {
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        if (!s_preserve_thread || s_preserve_stop) return 0;
        queue_push(snap);
    }
    s_preserve_cond.notify_one();
    return 1;
}

void overlay_capture_wait_pending() {
    if (OverlayCaptureSnapshot* job = autocapture_take_job_for_shutdown()) {
        if (job->commit_result != 0) {
            capture_snapshot_free(job);
        } else if (!capture_preserve_start() || !capture_preserve_enqueue(job)) {
            fprintf(stderr, "vandrel: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
            capture_snapshot_free(job);
        }
    }
    PlatformThread* writer = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        if (!s_preserve_thread) return;
        s_preserve_stop = true;
        writer = s_preserve_thread;
        s_preserve_thread = nullptr;
    }
    s_preserve_cond.notify_all();
    platform_thread_join_within(&writer, k_preserve_stop_ms);
}
