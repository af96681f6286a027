// A thread a stop waits for only up to a deadline. The thread is marked done
// as its body returns; a join that finds it still busy at the deadline names
// it in a line and leaves it. A handle left so is never destroyed (a joinable
// thread object destroyed would abort the process), so whatever the body uses
// must outlive the stop.
#pragma once

#include <cstdint>
#include <functional>

struct PlatformThread;

// Runs `body` on a thread of its own; null when no thread could be had.
// `what` names it in the line of a join that leaves it ("the overlay capture
// writer"); the text is kept by pointer and must live as long as the thread.
PlatformThread* platform_thread_start(const char* what, std::function<void()> body);
// Whether the body has returned.
bool platform_thread_done(PlatformThread* t);
// Joins *t once its body has returned, waiting until `deadline_ns` on the host
// monotonic clock; `asked_ms` is the time the line says was given. Either way
// *t is null afterwards: true when joined, false when the thread was named and
// left (no one waits for it again).
bool platform_thread_join_by(PlatformThread** t, uint64_t deadline_ns, uint32_t asked_ms);
bool platform_thread_join_within(PlatformThread** t, uint32_t ms);

// For tests: a thread whose `what` is this text (or VANDREL_TEST_HOLD_THREAD's)
// holds after its body, never marked done, until released; null releases.
void platform_thread_hold_for_test(const char* what);
