#include "platform/crash_signals.h"

#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

// Large enough for the report writer's frames (its buffers are static).
static constexpr size_t k_alt_stack_bytes = 256 * 1024;
static thread_local void* s_alt_stack = nullptr;

int platform_signal_alt_stack_install() {
    if (s_alt_stack) return 1;
    void* mem = std::malloc(k_alt_stack_bytes);
    if (!mem) return 0;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = k_alt_stack_bytes;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0) {
        std::free(mem);
        return 0;
    }
    s_alt_stack = mem;
    return 1;
}

int platform_signal_set_action(int signo, PlatformSignalAction handler) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    return sigaction(signo, &sa, nullptr) == 0 ? 1 : 0;
}

int platform_signal_set_plain(int signo, PlatformSignalPlain handler) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    return sigaction(signo, &sa, nullptr) == 0 ? 1 : 0;
}

void platform_signal_reraise_default(int signo) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signo);
}

// The deadline's own real-time signal, next to the one of thread samples.
static int deadline_signal() { return SIGRTMIN + 5; }
static timer_t s_deadline_timer;
static volatile sig_atomic_t s_deadline_ready = 0;

int platform_signal_deadline_prepare(PlatformSignalPlain handler) {
    if (s_deadline_ready) return 1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sa.sa_flags = SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(deadline_signal(), &sa, nullptr) != 0) return 0;
    // Sent to this thread (the main thread, whose alternate stack the handler
    // runs on) rather than to any thread of the process, which may be one
    // that blocks it or one a library made; the thread takes it unblocked.
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, deadline_signal());
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    struct sigevent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = deadline_signal();
#ifdef sigev_notify_thread_id
    ev.sigev_notify_thread_id = static_cast<pid_t>(syscall(SYS_gettid));
#else
    ev._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
#endif
    if (timer_create(CLOCK_MONOTONIC, &ev, &s_deadline_timer) != 0) return 0;
    s_deadline_ready = 1;
    return 1;
}

int platform_signal_deadline_arm(unsigned ms) {
    if (!s_deadline_ready) return 0;
    struct itimerspec when;
    std::memset(&when, 0, sizeof when);
    when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    return timer_settime(s_deadline_timer, 0, &when, nullptr) == 0 ? 1 : 0;
}
