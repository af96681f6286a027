/*
 * Samples the stack of one registered thread by sending it a signal whose handler records return
 * addresses in a shared buffer. The target must register itself first. The asking thread claims
 * s_busy, clears s_done, sends the signal and polls until the handler sets s_done or time runs
 * out, then copies the buffer out.
 */
#include "platform/thread_sample.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <pthread.h>

#include "platform/host_clock.h"

static constexpr int k_max_frames = 128;

static pthread_t s_target;
static std::atomic<int> s_registered{0};
static std::atomic<int> s_busy{0};
static std::atomic<int> s_done{0};
static void* s_frames[k_max_frames];
static int s_count = 0;

static int sample_signal() { return SIGRTMIN + 4; }

static void on_sample_signal(int) {
    // The interrupted code may be about to read errno, which calls made here can change.
    int saved = errno;
    s_count = backtrace(s_frames, k_max_frames);
    // Release pairs with the sampler's acquire load: once it reads 1, it also sees s_count and
    // s_frames.
    s_done.store(1, std::memory_order_release);
    errno = saved;
}

int platform_thread_sample_register_self() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sample_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(sample_signal(), &sa, nullptr) != 0) return 0;
    s_target = pthread_self();
    // Set after s_target, so a thread that reads 1 here also sees the id.
    s_registered.store(1, std::memory_order_release);
    return 1;
}

int platform_thread_sample_is_target() {
    return s_registered.load(std::memory_order_acquire) && pthread_equal(s_target, pthread_self());
}

int platform_thread_sample(void** frames, int max) {
    if (!s_registered.load(std::memory_order_acquire) || platform_thread_sample_is_target() || max <= 0) return -1;
    int expected = 0;
    // The buffer is shared, so a second caller gets -1 at once instead of waiting.
    if (!s_busy.compare_exchange_strong(expected, 1)) return -1;
    // backtrace loads its unwinder on first use; that happens here, on the
    // asking thread, before the first signal, never in the handler.
    static const int s_warm = [] {
        void* warm[4];
        return backtrace(warm, 4);
    }();
    (void)s_warm;
    s_done.store(0, std::memory_order_release);
    int result = -1;
    if (pthread_kill(s_target, sample_signal()) == 0) {
        uint64_t deadline = platform_monotonic_ns() + 200000000ull;
        while (!s_done.load(std::memory_order_acquire) && platform_monotonic_ns() < deadline) platform_sleep_ms(1);
        if (s_done.load(std::memory_order_acquire)) {
            // With 40 frames recorded and max 10, the 10 innermost are copied.
            int n = s_count < max ? s_count : max;
            std::memcpy(frames, s_frames, sizeof(void*) * static_cast<size_t>(n));
            result = n;
        }
    }
    // A late answer after a timeout only fills s_frames; the next sample resets s_done first.
    s_busy.store(0);
    return result;
}
