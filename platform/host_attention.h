// A word raised when the main thread has something to take that cannot wait
// for the guest's next host frame: a stop asked for by a signal, a window
// lost, a debug request waiting. A guest stuck where no frame ends (an
// exception loop, a spin with interrupts off) still slices its work; the
// slices read this word (core/stop_poll.h), one relaxed load each, and take
// what was raised. Raising it is safe from a signal handler and from any
// thread.
#pragma once
#include <atomic>

extern std::atomic<int> g_platform_attention;

static_assert(std::atomic<int>::is_always_lock_free, "raised from signal handlers");

inline void platform_attention_raise() { g_platform_attention.store(1, std::memory_order_relaxed); }
inline bool platform_attention_raised() { return g_platform_attention.load(std::memory_order_relaxed) != 0; }
// Lowers the word; true when it was raised.
inline bool platform_attention_take() { return g_platform_attention.exchange(0, std::memory_order_relaxed) != 0; }
