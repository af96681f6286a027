// The interpreter's one-record logs, written from the slow path of the run
// loop while the gate is open.
#include "exec/dirty_ram_logs.h"

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "exec/psx_scheduler.h"
#include "exec/ram_code_word.h"

DirtyRamBlockLog g_dirty_ram_block_log{};
uint64_t g_dirty_ram_block_log_seq = 0;
DirtyRamFlowLog g_dirty_ram_flow_log{};
uint64_t g_dirty_ram_flow_log_seq = 0;
DirtyRamInsnLog g_dirty_ram_insn_log{};
uint64_t g_dirty_ram_insn_log_seq = 0;

uint32_t g_insn_gate_lo = 0;
uint32_t g_insn_gate_hi = 0;
int32_t g_insn_log_frozen = 0;
uint32_t g_interp_last_call_target = 0;

// The kernel's words about the running thread: the process control block's
// address, the thread's control block, and that block's saved SR and pc.
static void put_thread(DirtyRamInsnLog* r) {
    r->task_ptr = psx_ram_code_word(PSX_KT_PCB);
    r->current_tcb = r->task_ptr ? psx_ram_code_word(r->task_ptr) : 0;
    if (!r->current_tcb) return;
    r->task_mode = psx_ram_code_word(r->current_tcb + PSX_TCB_SR);
    r->task_submode = psx_ram_code_word(r->current_tcb + PSX_TCB_PC);
}

void dirty_ram_log_step(const CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t before_s0, uint32_t next,
                        int transfer) {
    if (pc - g_insn_gate_lo >= g_insn_gate_hi - g_insn_gate_lo || g_insn_gate_lo >= g_insn_gate_hi ||
        g_insn_log_frozen)
        return;
    const uint32_t* g = ctx->gpr;
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    // Where control went: the pc word after a transfer, the callee of a call
    // that came back; the next pc the loop runs.
    const uint32_t target = transfer == 1 ? ctx->pc : transfer == 2 ? g_interp_last_call_target : 0;
    const uint32_t next_pc = transfer == 1 ? ctx->pc : next;
    DirtyRamInsnLog r{};
    r.seq = g_dirty_ram_insn_log_seq++;
    r.pc = pc, r.insn = insn, r.next_pc = next_pc, r.target = target;
    r.before_s0 = before_s0, r.after_s0 = g[16];
    r.sp = g[29], r.ra = g[31], r.v0 = g[2], r.v1 = g[3];
    r.a0 = g[4], r.a1 = g[5], r.a2 = g[6], r.a3 = g[7], r.t0 = g[8], r.t1 = g[9], r.t2 = g[10];
    r.at = g[1], r.k0 = g[26], r.k1 = g[27];
    put_thread(&r);
    r.frame = frame;
    r.transferred = transfer != 0;
    g_dirty_ram_insn_log = r;
    if (!transfer) return;
    g_dirty_ram_flow_log = DirtyRamFlowLog{g_dirty_ram_flow_log_seq++, pc, target, g[31], g[4], g[5], g[6], g[7],
                                           g[29], frame};
}

void dirty_ram_log_marker(uint32_t tag) {
    if (g_insn_log_frozen) return;
    DirtyRamInsnLog r{};
    r.seq = g_dirty_ram_insn_log_seq++;
    r.pc = r.insn = tag;
    r.frame = static_cast<uint32_t>(s_frame_count);
    g_dirty_ram_insn_log = r;
}

void dirty_ram_logs_reset() {
    g_dirty_ram_block_log = DirtyRamBlockLog{};
    g_dirty_ram_flow_log = DirtyRamFlowLog{};
    g_dirty_ram_insn_log = DirtyRamInsnLog{};
    g_dirty_ram_block_log_seq = g_dirty_ram_flow_log_seq = g_dirty_ram_insn_log_seq = 0;
}
