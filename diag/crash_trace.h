// Crash report, process handlers and the fatal halt: every way out of the
// process leaves psx_last_run_report.json in the working directory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/fatal_halt.h"

// A host fault caught by a signal handler: what the report's "seh" member
// describes. ucontext is the handler's ucontext_t (may be null).
struct PsxHostFault {
    int signo;
    int code;
    uintptr_t fault_addr;
    const void* ucontext;
};

// The first fatal reason, null while there is none.
extern const char* g_psx_fatal_reason;

// The diagnostics' fatal stop, which the wiring makes psx_fatal_halt's handler
// (core/fatal_halt.h): the first reason is kept, the crash report and a freeze
// dump are written and the process exits with status 1 (or, while the debug
// server listens, keeps answering it).
[[noreturn]] void crash_trace_fatal_halt(const char* message);
// The same stop for the game's own end when PSX_EXIT_HALT holds the machine
// there: reason and report as a fatal stop, but lines that name no fault (pc
// is where the program returned to).
[[noreturn]] void crash_trace_run_end_halt(const char* reason, uint32_t pc);
// The reason remembered by the first fatal path, or null.
const char* psx_fatal_reason();

// Writes psx_last_run_report.json: why the process ended and what the machine
// and the host looked like. host_fault is a PsxHostFault or null. Takes no
// locks and allocates nothing, so it can run from a signal handler.
void psx_crash_trace_dump(const char* reason, const void* host_fault);
// Which path ended the process, for the report; a static text. Null is ignored.
void psx_crash_trace_set_exit_origin(const char* origin);
// Learns what the report needs of the host before any signal handler may run
// (the installer calls it).
void psx_crash_trace_prepare();

// Installs the process handlers: SIGINT, SIGTERM and SIGHUP ask for a normal
// end that the main thread carries out at its next psx_soft_exit_poll (a second
// one is the same stop; once the guest runs, a main thread that has not taken
// it half a second after the second ends with the report and the signal's
// default action, and so does a process still there half a second after a
// request that comes once the main thread has taken the stop or while the
// process is ending: a hung ordered end);
// SIGABRT and host faults (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE) write the report and a freeze dump and then take their
// default action; normal exit writes the report with the reason "atexit".
// Children end with the process and start without these handlers.
void psx_crash_trace_install_handlers();

// The ordered shut-down that a soft-exit signal runs on the main thread before
// the process exits (the start-up fills it; null: exit at once). Called once.
void psx_soft_exit_set_shutdown(void (*shutdown)());
// The signal of a pending soft exit, or 0.
int psx_soft_exit_pending();
// Main thread only, between the start-up's steps and at a point it always
// reaches while the guest runs (the debug server's poll, which the interrupt
// check calls, does): with a soft exit
// pending, runs the shut-down and exits with status 0 (1 after a fatal halt).
// Returns at once otherwise.
void psx_soft_exit_poll();
// The start-up calls it as the guest is about to run. Before, a stop that the
// main thread has not taken within half a second is carried out by a
// deadline signal (report written, status as for the ordered end); after,
// the host frames take it.
void psx_soft_exit_guest_started();

// A stop the program asks for itself (its display lost), taken as a
// soft-exit signal is: `origin` (a static text) names it in the report, and
// `line` is written at once. A main thread that has not taken it within a
// second, or has not ended three seconds after it took it, is ended from the
// deadline with the report (status 1 once the guest runs: what it was to save
// is not saved). Safe in a signal handler.
void psx_soft_exit_ask(const char* origin, const char* line);

void psx_soft_exit_handler(int signo);
void psx_signal_handler(int signo);
void psx_host_fault_handler(int signo, const PsxHostFault* fault);
void psx_atexit_handler();

// Ring of guest addresses that nothing could run (psx_unknown_dispatch_record
// is in diag/debug_server.h).
struct UnknownDispatchRecord {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
};
UnknownDispatchRecord* crash_trace_unknown_get(UnknownDispatchRecord* out, uint64_t seq);
uint64_t crash_trace_unknown_seq_get();
// Distinct physical addresses seen (at most 1,024) and the count of one of them.
uint32_t crash_trace_unknown_unique_count();
uint64_t crash_trace_unknown_unique_hits(uint32_t phys);
// The summary's walk: 1 with the distinct address of the largest count above 0
// (the first in table order on ties), whose count then becomes 0; else 0.
int crash_trace_unknown_take_largest(uint32_t* phys, uint64_t* count);
// Refills the distinct-address table from the records still in the ring.
void crash_trace_unknown_rebuild();
// Forgets every record and every distinct address (a new session, or a test).
void crash_trace_unknown_reset();

uint64_t crash_trace_dispatch_seq_get();
uint32_t crash_trace_dispatch_ring_get(uint32_t index);

// The call-entry profile object (the profiler is not part of this build: a
// constant empty profile). Returns the length.
size_t ce_profile_json(char* buffer, size_t size);

// The build identification: revision and compile date and time.
const char* psx_build_id();
