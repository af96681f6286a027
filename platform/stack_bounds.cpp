/*
 * Answers which stack the caller runs on, and how much of it is in use, from two sets of
 * per-thread bounds. Those registered through platform_stack_bounds_set_current win; otherwise the
 * thread's own are fetched on first need and kept.
 */
#include "platform/stack_bounds.h"

#include <pthread.h>

// The thread's stack is asked once per thread (for the main thread the C
// library reads the process map, far too slow for every call).
static thread_local uintptr_t s_bounds_lo = 0;
static thread_local uintptr_t s_bounds_hi = 0;
// 0 not asked, 1 known, -1 asked in vain; a failure is kept too, so it is not retried.
static thread_local int s_bounds_known = 0;
static thread_local uintptr_t s_fiber_lo = 0;
static thread_local uintptr_t s_fiber_hi = 0;

static void query_thread_stack() {
    s_bounds_known = -1;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size) {
        s_bounds_lo = (uintptr_t)addr;
        s_bounds_hi = (uintptr_t)addr + size;
        s_bounds_known = 1;
    }
    pthread_attr_destroy(&attr);
}

int platform_stack_bounds(uintptr_t* lo, uintptr_t* hi) {
    // A nonzero top marks a registered fiber stack; registering (0, 0) uncovers the thread's
    // cached bounds, which a switch leaves untouched.
    if (s_fiber_hi) {
        *lo = s_fiber_lo;
        *hi = s_fiber_hi;
        return 1;
    }
    if (s_bounds_known == 0) query_thread_stack();
    if (s_bounds_known < 0) {
        *lo = *hi = 0;
        return 0;
    }
    *lo = s_bounds_lo;
    *hi = s_bounds_hi;
    return 1;
}

void platform_stack_bounds_set_current(uintptr_t lo, uintptr_t hi) {
    s_fiber_lo = lo;
    s_fiber_hi = hi;
}

uintptr_t platform_stack_in_use() {
    uintptr_t lo, hi;
    if (!platform_stack_bounds(&lo, &hi)) return 0;
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    if (here < lo || here >= hi) return 0;
    return hi - here;
}
