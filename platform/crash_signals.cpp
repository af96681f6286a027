#include "platform/crash_signals.h"

#include <cstdlib>
#include <cstring>

#include <pthread.h>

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
