// Native stack samples of one chosen thread, taken from another thread: the
// target is interrupted by a signal, records its own return addresses, and
// goes on. This stands in for suspending a thread and walking its stack.
#pragma once

// Makes the calling thread the sample target. Returns 1 when the signal
// handler is in place.
int platform_thread_sample_register_self();
// 1 when the caller is the registered target thread.
int platform_thread_sample_is_target();
// Return addresses of the target's stack, innermost first, at most max.
// Returns the count, or -1 when no target is registered, when called on the
// target itself, when another sample is in flight, or when the target does not
// answer within 200 ms.
int platform_thread_sample(void** frames, int max);
