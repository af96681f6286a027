// Signal plumbing for the crash handlers: handlers that run on an alternate
// stack (so a blown guest or host stack can still be reported), and the way
// back to the default action once a report is written.
#pragma once
#include <csignal>

typedef void (*PlatformSignalAction)(int signo, siginfo_t* info, void* ucontext);
typedef void (*PlatformSignalPlain)(int signo);

// Gives the calling thread an alternate signal stack (once per thread).
// Returns 1 when one is in place.
int platform_signal_alt_stack_install();
// Installs a handler with siginfo and the machine context, run on the
// alternate stack. Returns 1 on success.
int platform_signal_set_action(int signo, PlatformSignalAction handler);
// Installs a plain handler (no alternate stack needed). Returns 1 on success.
int platform_signal_set_plain(int signo, PlatformSignalPlain handler);
// Restores the default action of signo and raises it again on this thread, so
// the process ends the way it would have without our handler.
void platform_signal_reraise_default(int signo);

// A one-shot deadline for work that another thread must carry out when asked
// from a signal handler: prepare installs the handler that runs when the
// deadline passes (on the alternate stack) and creates the timer; arm starts
// it and may be called from a signal handler. The deadline's signal goes to
// the thread that prepared it. Each returns 1 on success.
int platform_signal_deadline_prepare(PlatformSignalPlain handler);
int platform_signal_deadline_arm(unsigned ms);
