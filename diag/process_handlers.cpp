// Every way out of the process leaves a crash report: normal exit, Ctrl-C,
// termination and terminal hang-up (carried out on the main thread), abort,
// host faults, and the fatal halt of the emulator.
//
// A stop asked for by a signal is carried out by the main thread where it
// looks for one: between the start-up's steps and, once the guest runs, in
// every host frame. A start-up step can take long (a large file to parse, a
// dialog, a slow disc): when the main thread has not taken the stop after
// k_stop_deadline_ms, a deadline signal ends the process from the handler,
// with what can be done there. The guest has not run then, so no memory card
// or game option holds anything to save; the report is written, the
// temporaries of writes still under way are removed (every output is renamed
// into place whole, so their old files stand), and the children (a file picker
// the start-up waits for) are ended too. A further request ends a stop that
// is stuck, at any point, half a second later; every way out ends the children.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <unistd.h>

#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/freeze_heartbeat.h"
#include "platform/crash_signals.h"
#include "platform/diag_text.h"
#include "platform/file_atomic.h"
#include "platform/host_attention.h"
#include "platform/host_clock.h"
#include "platform/process_run.h"
#include "platform/stack_bounds.h"

const char* g_psx_fatal_reason = nullptr;

static char s_fatal_reason_buf[1024];
static char s_signal_reason[64];
static int s_halted = 0;
// The halt holds the game's own end (PSX_EXIT_HALT): a stop asked for then
// ends the run as "quit" does, with status 0.
static int s_held_at_run_end = 0;
// Set by whichever way out comes first (exit, the exit handlers, the deadline):
// the others see it in the same exchange that sets it.
static std::atomic<int> s_exiting{0};
// The soft-exit signal that waits for the main thread, 0 when none.
static volatile sig_atomic_t s_soft_exit_signal = 0;
static void (*s_soft_exit_shutdown)() = nullptr;
// Set once by whoever carries the stop out: the main thread or the deadline.
static std::atomic<int> s_soft_exit_taken{0};
// The guest runs: its host frames take a stop within a frame.
static std::atomic<int> s_guest_started{0};
// A repeated request once the guest runs has armed the deadline.
static std::atomic<int> s_repeat_armed{0};
// The deadline of a stuck stop is armed (see psx_soft_exit_handler).
static std::atomic<int> s_stuck_armed{0};
static constexpr unsigned k_stop_deadline_ms = 500;
// A stop the program asks for itself (its display lost): a number no signal
// has, kept where a signal's is. The main thread has a second to take it, and
// three more for its ordered end, since nothing else may come to end it.
static constexpr int k_asked_stop = 0x7FFF;
static constexpr unsigned k_asked_take_ms = 1000;
static constexpr unsigned k_asked_end_ms = 3000;
static const char* s_asked_origin = "asked";
static const char k_run_end_held[] =
    "vandrel: the game's program ran to its end (top-level dispatch returned PC=0x%08X); PSX_EXIT_HALT holds the "
    "machine: the debug server stays live on port %d until {\"cmd\":\"quit\"}\n";
static const char k_run_end_unheld[] =
    "vandrel: the game's program ran to its end (top-level dispatch returned PC=0x%08X); PSX_EXIT_HALT holds the "
    "machine for the debug server, which is not listening (--debug-port), so the run ends as a halt, status 1\n";

const char* psx_fatal_reason() { return g_psx_fatal_reason; }

// Keeps a copy: callers may pass text from a buffer that will not outlive them.
// Signal handlers come here too, so only a plain byte copy.
static const char* set_fatal_reason(const char* reason) {
    if (!g_psx_fatal_reason) {
        size_t n = 0;
        for (; reason[n] && n + 1 < sizeof s_fatal_reason_buf; ++n) s_fatal_reason_buf[n] = reason[n];
        s_fatal_reason_buf[n] = 0;
        g_psx_fatal_reason = s_fatal_reason_buf;
    }
    return g_psx_fatal_reason;
}

[[noreturn]] static void exit_with(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // exit() must not be re-entered from an exit handler: a fatal halt there ends at once.
    if (s_exiting.exchange(1)) _exit(status);
    std::exit(status);
}

// The first stop of the process keeps its reason and writes the report and
// the fatal freeze dump; then the process ends with 1 or, while the debug
// server listens, stands still answering it. A run-end stop is the game's own
// end held for inspection: its lines say so, since FATAL is for faults.
[[noreturn]] static void halt(const char* message, bool run_end, uint32_t pc) {
    if (!s_halted) {
        s_halted = 1;
        s_held_at_run_end = run_end;
        const char* reason = message ? message : "(fatal)";
        if (!run_end) std::fprintf(stderr, "vandrel: FATAL: %s\n", reason);
        set_fatal_reason(reason);
        psx_crash_trace_dump(reason, nullptr);
        if (run_end) freeze_heartbeat_run_end_dump();
        else freeze_heartbeat_fatal_dump(reason);
    }
    int port = debug_server_listening_port();
    if (run_end && port == 0) std::fprintf(stderr, k_run_end_unheld, static_cast<unsigned>(pc));
    if (port == 0) exit_with(1);
    if (run_end)
        std::fprintf(stderr, k_run_end_held, static_cast<unsigned>(pc), port);
    else
        std::fprintf(stderr,
                     "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for "
                     "post-mortem ring queries.\n",
                     g_psx_fatal_reason ? g_psx_fatal_reason : "(fatal)", port);
    std::fflush(stderr);
    // The machine stands still: sleep until a client asks something. The
    // time-out bounds how long a soft-exit signal waits to be carried out.
    for (;;) {
        debug_server_poll();
        debug_server_wait_request(50);
    }
}

void crash_trace_fatal_halt(const char* message) { halt(message, false, 0); }

void crash_trace_run_end_halt(const char* reason, uint32_t pc) { halt(reason, true, pc); }

static const char* signal_reason(int signo) {
    DiagText t{s_signal_reason, sizeof s_signal_reason, 0};
    if (signo == k_asked_stop)
        diag_text_put(&t, s_asked_origin);
    else
        diag_text_printf(&t, "signal_%d", signo);
    return s_signal_reason;
}

// A stop whose main thread is stuck in its ordered end (a card flush that
// never returns) ends half a second after a further request, from the
// deadline, whatever the main thread is doing then.
static void arm_stuck_deadline() {
    if (!s_stuck_armed.exchange(1)) platform_signal_deadline_arm(k_stop_deadline_ms);
}

// exit() runs the exit handlers and flushes stdio, which may hold locks that
// the interrupted code holds: the handler only leaves word for the main thread.
// A second request is the same stop. During the start-up the deadline of the
// first carries it out; once the guest runs, a repeat arms the deadline too,
// so a main thread that does not take the stop within it (a hang) still ends.
// A request that comes once the main thread has taken the stop, or while the
// process is already ending, finds nothing left to take it: it arms the
// deadline of a stuck stop.
void psx_soft_exit_handler(int signo) {
    if (s_soft_exit_signal == 0) {
        s_soft_exit_signal = signo;
        platform_attention_raise();  // the guest's next slice takes it, whatever the guest does
        if (s_exiting.load())
            arm_stuck_deadline();
        else if (!s_guest_started.load())
            platform_signal_deadline_arm(k_stop_deadline_ms);
        return;
    }
    if (s_soft_exit_taken.load() || s_exiting.load())
        arm_stuck_deadline();
    else if (s_guest_started.load() && !s_repeat_armed.exchange(1))
        platform_signal_deadline_arm(k_stop_deadline_ms);
}

void psx_soft_exit_set_shutdown(void (*shutdown)()) { s_soft_exit_shutdown = shutdown; }

int psx_soft_exit_pending() { return s_soft_exit_signal; }

static const char* soft_exit_origin(int signo) {
    if (signo == k_asked_stop) return s_asked_origin;
    return signo == SIGINT ? "sigint" : signo == SIGHUP ? "sighup" : "sigterm";
}

void psx_soft_exit_ask(const char* origin, const char* line) {
    char text[400];
    DiagText t = diag_text_start(text, sizeof text, DIAG_TEXT_CUT);
    diag_text_put(&t, line);
    diag_text_put(&t, "\n");
    diag_text_to_stderr(&t);
    if (s_soft_exit_signal != 0) {
        // Already asked for: the same stop. One taken, or an end under way, is bounded.
        if (s_soft_exit_taken.load() || s_exiting.load()) arm_stuck_deadline();
        return;
    }
    s_asked_origin = origin;
    s_soft_exit_signal = k_asked_stop;
    platform_attention_raise();  // taken at the guest's next slice, whatever the guest does
    if (s_exiting.load())
        arm_stuck_deadline();
    else
        platform_signal_deadline_arm(k_asked_take_ms);
}

void psx_soft_exit_guest_started() { s_guest_started.store(1); }

// A stop that did not end the process in time: the report of the signal, the
// temporaries of writes under way removed (their old files stand), the
// children ended, and the signal's default action, since whatever the main
// thread was to save could not be saved.
static void end_stuck_stop(int signo) {
    s_exiting.store(1);
    psx_crash_trace_dump(signal_reason(signo), nullptr);
    platform_remove_open_temporaries();
    platform_stop_children();
    // A stop no signal asked for ends as a failure: what was to be saved was not.
    if (signo == k_asked_stop) _exit(1);
    platform_signal_reraise_default(signo);
}

// The deadline of a stop. Armed for a stuck stop, it ends the process here,
// from a signal handler, whatever the main thread is doing. Otherwise it ends
// the process unless the main thread has taken the stop: during the start-up
// in order, as nothing the guest made is there to save; once the guest runs
// (a repeat armed it) with the signal, as for a stuck stop.
static void on_stop_deadline(int) {
    const int signo = s_soft_exit_signal;
    if (signo == 0) return;
    if (s_stuck_armed.load()) {
        if (signo == k_asked_stop) {
            char line[160];
            DiagText t = diag_text_start(line, sizeof line, DIAG_TEXT_DROP);
            diag_text_printf(&t, "vandrel: the ordered end did not finish within %u ms of the stop (", k_asked_end_ms);
            diag_text_put(&t, s_asked_origin);
            diag_text_put(&t, "); ending now, status 1\n");
            diag_text_to_stderr(&t);
        }
        end_stuck_stop(signo);
        return;
    }
    if (s_soft_exit_taken.exchange(1)) return;
    if (s_exiting.exchange(1)) return;  // an exit under way finishes by itself
    char line[160];
    DiagText t = diag_text_start(line, sizeof line, DIAG_TEXT_DROP);
    if (signo == k_asked_stop) {
        diag_text_printf(&t, "vandrel: the run did not reach a stop within %u ms of being asked (", k_asked_take_ms);
        diag_text_put(&t, s_asked_origin);
        diag_text_put(&t, "); ending now\n");
    } else if (!s_guest_started.load()) {
        diag_text_printf(&t, "vandrel: start-up did not reach a stop within %u ms of signal %d; ending now\n",
                         k_stop_deadline_ms, signo);
    }
    diag_text_to_stderr(&t);
    if (s_guest_started.load()) {
        end_stuck_stop(signo);
        return;
    }
    psx_crash_trace_set_exit_origin(soft_exit_origin(signo));
    // The report of an ordered end, as the exit handler would write it; what
    // other writers had under way is dropped, their old files left standing.
    psx_crash_trace_dump("atexit", nullptr);
    platform_remove_open_temporaries();
    platform_stop_children();
    _exit(s_halted ? 1 : 0);
}

void psx_soft_exit_poll() {
    const int signo = s_soft_exit_signal;
    if (signo == 0 || s_soft_exit_taken.exchange(1)) return;
    // No further request may come to end an asked stop whose end hangs.
    if (signo == k_asked_stop && !s_stuck_armed.exchange(1)) platform_signal_deadline_arm(k_asked_end_ms);
    psx_crash_trace_set_exit_origin(soft_exit_origin(signo));
    if (s_soft_exit_shutdown) s_soft_exit_shutdown();
    // The exit handler leaves a halt's report alone: written again here, as
    // "quit" does, with the halt's reason and the way out.
    if (g_psx_fatal_reason) psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
    exit_with(s_halted && !s_held_at_run_end ? 1 : 0);
}

void psx_signal_handler(int signo) {
    signal_reason(signo);
    psx_crash_trace_dump(s_signal_reason, nullptr);
    set_fatal_reason(s_signal_reason);
    freeze_heartbeat_fatal_dump(s_signal_reason);
    platform_stop_children();
    platform_signal_reraise_default(signo);
}

void psx_host_fault_handler(int signo, const PsxHostFault* fault) {
    psx_crash_trace_dump("seh", fault);
    set_fatal_reason("seh");
    freeze_heartbeat_fatal_dump("seh");
    platform_stop_children();
    platform_signal_reraise_default(signo);
}

static void on_host_fault(int signo, siginfo_t* info, void* ucontext) {
    PsxHostFault fault{signo, info ? info->si_code : 0, info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0,
                       ucontext};
    psx_host_fault_handler(signo, &fault);
}

void psx_atexit_handler() {
    s_exiting.store(1);
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
    platform_stop_children();
}

void psx_crash_trace_install_handlers() {
    // The fault handlers run on an alternate stack and must not ask the C
    // library for the stack bounds there: learn them now.
    uintptr_t lo = 0, hi = 0;
    platform_stack_bounds(&lo, &hi);
    psx_crash_trace_prepare();
    platform_signal_alt_stack_install();
    platform_signal_deadline_prepare(on_stop_deadline);
    platform_children_end_with_process();
    platform_signal_set_plain(SIGINT, psx_soft_exit_handler);
    platform_signal_set_plain(SIGTERM, psx_soft_exit_handler);
    platform_signal_set_plain(SIGHUP, psx_soft_exit_handler);  // the terminal went away
    platform_signal_set_plain(SIGABRT, psx_signal_handler);
    for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) platform_signal_set_action(signo, on_host_fault);
    std::atexit(psx_atexit_handler);
}
