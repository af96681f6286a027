// Stand-in until the interpreter lands: every instruction is refused.
#include "exec/cpu_state.h"
#include "exec/dirty_ram_interp.h"

int32_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0;
uint32_t g_unsupported_insn = 0;
const char* g_unsupported_reason = "";

int exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    ++g_unsupported_seen;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = "no interpreter";
    *next_out = pc + 4;
    ctx->pc = 0;
    return 1;
}

int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    return exec_one_fetched_inner(ctx, pc, insn, next_out);
}

uint32_t fetch_word(uint32_t) { return 0xFFFFFFFFu; }
