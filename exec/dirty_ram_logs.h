// One-record logs of interpreted execution for the debug tools: the last
// control transfer and the last instruction the interpreter's run loop
// executed at a pc inside the instruction gate. The gate starts closed, so
// the loop pays nothing for the logs until the tools open it; while the log
// freeze is set (the nth entry of a watched overlay address, or a dispatch
// into the first 64 bytes of RAM) neither log takes new records. The
// last-block log is declared for the tools; nothing writes it.
#pragma once
#include <cstdint>

struct CPUState;

struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, sp, t0, t1, t2, frame;
};
struct DirtyRamFlowLog {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
};
struct DirtyRamInsnLog {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0, k1;
    uint32_t current_tcb, task_ptr, task_mode, task_submode, frame;
    uint8_t transferred;
};

// Each log and the count of records written to it.
extern DirtyRamBlockLog g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;
extern DirtyRamFlowLog g_dirty_ram_flow_log;
extern uint64_t g_dirty_ram_flow_log_seq;
extern DirtyRamInsnLog g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_seq;

// The instruction gate: pcs in [lo, hi) are logged; closed while lo >= hi.
extern uint32_t g_insn_gate_lo;
extern uint32_t g_insn_gate_hi;
extern int32_t g_insn_log_frozen;

// Whether a run starting now logs at all (the gate open, no freeze).
inline bool dirty_ram_logs_open() { return g_insn_gate_lo < g_insn_gate_hi && !g_insn_log_frozen; }

// An instruction the run loop executed at pc: before_s0 is s0 before it;
// transfer 0 for sequential flow, 1 when control left it (the pc word holds
// where it went), 2 for a call that came back (next is the return address).
// Nothing is written outside the gate or while frozen.
void dirty_ram_log_step(const CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t before_s0, uint32_t next,
                        int transfer);
// The target of the last call that came back into interpreted code.
extern uint32_t g_interp_last_call_target;
// A marker record (its pc and insn fields hold tag) in the instruction log,
// unless frozen.
void dirty_ram_log_marker(uint32_t tag);
// Empties the three logs (their counts too).
void dirty_ram_logs_reset();
