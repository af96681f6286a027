/*
 * Runs a body on its own thread and lets a stop wait for it only until a deadline. The new thread
 * runs the body, passes the test hold, then sets done under the handle's lock and wakes the
 * joiner. A join that sees done joins the thread and frees the handle; one that runs out of time
 * prints a line and pushes the handle on a list that keeps it for good.
 */
#include "platform/thread_bounded.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/diag_text.h"
#include "platform/host_clock.h"
#include "platform/psx_env.h"

struct PlatformThread {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    const char* what = "";
    std::thread thread;
    PlatformThread* next_left = nullptr;
};

// The threads joins have left: kept, never destroyed.
static std::mutex& s_left_lock = *new std::mutex;
static PlatformThread* s_left_head = nullptr;

// Never destroyed: a held thread may still wait on them while the process exits.
static std::mutex& s_hold_lock = *new std::mutex;
static std::condition_variable& s_hold_cv = *new std::condition_variable;
static const char* s_hold_what = nullptr;

static bool held(const char* what) {
    const char* from_env = psx_env_get("VANDREL_TEST_HOLD_THREAD");
    return (s_hold_what && std::strcmp(s_hold_what, what) == 0) || (from_env && std::strcmp(from_env, what) == 0);
}

static void thread_main(PlatformThread* t, std::function<void()> body) {
    body();
    {
        std::unique_lock<std::mutex> lock(s_hold_lock);
        // The condition is checked under the lock a release takes, so a release between check and
        // sleep is not missed.
        s_hold_cv.wait(lock, [t] { return !held(t->what); });
    }
    std::lock_guard<std::mutex> lock(t->lock);
    t->done = true;
    t->cv.notify_all();
}

PlatformThread* platform_thread_start(const char* what, std::function<void()> body) {
    PlatformThread* t = new (std::nothrow) PlatformThread;
    if (!t) return nullptr;
    t->what = what ? what : "a thread";
    try {
        t->thread = std::thread(thread_main, t, std::move(body));
    } catch (...) {
        // t->thread is still empty when its start threw, so destroying it does not terminate the
        // process.
        delete t;
        return nullptr;
    }
    return t;
}

bool platform_thread_done(PlatformThread* t) {
    std::lock_guard<std::mutex> lock(t->lock);
    return t->done;
}

bool platform_thread_join_by(PlatformThread** slot, uint64_t deadline_ns, uint32_t asked_ms) {
    PlatformThread* t = *slot;
    if (!t) return true;
    *slot = nullptr;
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(t->lock);
        const uint64_t now = platform_monotonic_ns();
        // A past deadline gives 0, not a wrapped unsigned difference: deadline 5 at time 8 waits 0
        // ns, and a finished thread is still joined.
        const uint64_t left_ns = deadline_ns > now ? deadline_ns - now : 0;
        done = t->cv.wait_for(lock, std::chrono::nanoseconds(left_ns), [t] { return t->done; });
    }
    if (done) {
        // The thread sets done while holding t->lock; join waits until it has let go and ended, so
        // the delete cannot destroy a mutex in use.
        t->thread.join();
        delete t;
        return true;
    }
    char line[300];
    DiagText text = diag_text_start(line, sizeof line, DIAG_TEXT_DROP);
    diag_text_printf(&text, "vandrel: %s has not ended %u ms after it was asked to; it is left\n", t->what, asked_ms);
    diag_text_to_stderr(&text);
    std::lock_guard<std::mutex> lock(s_left_lock);
    t->next_left = s_left_head;
    s_left_head = t;
    return false;
}

bool platform_thread_join_within(PlatformThread** t, uint32_t ms) {
    // Widened before multiplying: 5000 ms is 5000000000 ns, more than 32 bits hold.
    return platform_thread_join_by(t, platform_monotonic_ns() + uint64_t(ms) * 1000000u, ms);
}

void platform_thread_hold_for_test(const char* what) {
    std::lock_guard<std::mutex> lock(s_hold_lock);
    s_hold_what = what;
    s_hold_cv.notify_all();
}
