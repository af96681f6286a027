// Guest system calls and traps, and the last resort for a dispatch target that
// no generated function covers. Generated code, the interpreter and overlay
// libraries call these instead of raising guest exceptions themselves. Every
// fatal path leaves its message in the crash file before the fatal halt.
#pragma once
#include <cstdint>

#include "core/interrupts.h"  // PSX_EXC_SENTINEL

struct CPUState;

// Exception sentinel dispatches reached outside a handler (shared with the interpreter).
extern uint64_t g_sentinel_reach_traps;
// Dispatch targets that nothing could run (recorded before the fail-fast stop).
extern uint64_t g_unknown_dispatch_count;

// SYSCALL; the function number is a0 and the pc word holds the SYSCALL's
// address. 0: complete, go on after the SYSCALL (pc word 0). 1: control moved,
// the dispatcher goes on at the pc word. A thread switch may not return.
int psx_syscall(CPUState* ctx, uint32_t code);
// Fatal traps; they do not return.
void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState* ctx);
void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc);

// A target without generated code: follows small jump stubs in guest memory,
// else records it and stops (PSX_FAIL_FAST_UNKNOWN_DISPATCH, default on) or
// returns with the pc word 0. physical is the caller's physical address or key.
void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t physical);

// "psx_crash.txt" in the working directory gets the message and a newline.
void psx_crash_file_write(const char* message);
// Crash file, then the fatal halt.
[[noreturn]] void trap_crash(const char* message);

// Guest word reader handed to the parity tracer (ctx is the CPUState).
uint32_t traps_parity_rw(void* ctx, uint32_t address);
