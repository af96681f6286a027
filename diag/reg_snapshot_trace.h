// The debug server's register-snapshot traces: the call-focus ring (registers,
// stack words and the fields of the object a0 points to, at a function's
// entry), the saved-register ring (callee-saved registers of the running
// thread, with the values its previous record saw) and the probe ring
// (registers and interrupt state at each PC-probe hit). They record only while
// the server runs: call entries of the targets the dispatcher's entry trace is
// armed for ("fntrace_arm"), probe hits of the armed PC probes.
#pragma once
#include <cstdint>

struct CPUState;

// Recording on; the rings are emptied (the server's start).
void reg_snapshot_traces_start();
// The entry of func, reason PSX_CALL_ENTRY_* (core/diag_hooks.h): one record in
// the call-focus ring and one in the saved-register ring.
void debug_server_log_call_entry_cpu(CPUState* cpu, uint32_t func, uint32_t reason);
// A PC-probe hit at pc.
void debug_server_log_probe(const CPUState* cpu, uint32_t pc);
