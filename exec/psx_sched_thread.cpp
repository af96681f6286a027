// Stand-in until the run loop lands: the kernel thread tables and the TCB
// transfer, without the trace rings, and the fallback return outside handlers.
#include "core/interrupts.h"
#include "diag/debug_server.h"
#include "exec/cpu_state.h"
#include "exec/psx_scheduler.h"

uint32_t g_pc0_reason = 0;

static uint32_t rd(CPUState* ctx, uint32_t a) { return ctx->mem_read_word(a); }
static void wr(CPUState* ctx, uint32_t a, uint32_t v) { ctx->mem_write_word(a, v); }

void psx_sched_thread_event(uint32_t kind, CPUState* ctx, uint32_t a, uint32_t b, uint32_t c) {
    debug_server_log_thread_event(kind, ctx, a, b, c);
}

uint32_t psx_sched_current_tcb(CPUState* ctx) {
    uint32_t pcb = rd(ctx, PSX_KT_PCB);
    return pcb ? rd(ctx, pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb) {
    uint32_t pcb = rd(ctx, PSX_KT_PCB);
    if (pcb) wr(ctx, pcb, tcb);
}

int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb) {
    uint32_t base = rd(ctx, PSX_KT_TCB_ARRAY), size = rd(ctx, PSX_KT_TCB_ARRAY_SIZE);
    uint32_t off = tcb - base;
    return base && size && off < size && off % PSX_TCB_SIZE == 0;
}

void psx_save_context_to_tcb(CPUState* ctx, uint32_t t, uint32_t resume_pc) {
    for (uint32_t i = 1; i < 32; ++i)
        if (i != 26) wr(ctx, t + PSX_TCB_REGS + 4 * i, ctx->gpr[i]);
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    wr(ctx, t + PSX_TCB_PC, resume_pc);
    wr(ctx, t + PSX_TCB_HI, ctx->hi);
    wr(ctx, t + PSX_TCB_LO, ctx->lo);
    wr(ctx, t + PSX_TCB_SR, (sr & 0xFFFFFFC0u) | ((sr << 2) & 0x3Cu));
    wr(ctx, t + PSX_TCB_CAUSE, ctx->cop0[PSX_COP0_CAUSE]);
}

uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t t) {
    for (uint32_t i = 1; i < 32; ++i)
        if (i != 26) ctx->gpr[i] = rd(ctx, t + PSX_TCB_REGS + 4 * i);
    ctx->hi = rd(ctx, t + PSX_TCB_HI);
    ctx->lo = rd(ctx, t + PSX_TCB_LO);
    uint32_t sr = rd(ctx, t + PSX_TCB_SR);
    ctx->cop0[PSX_COP0_SR] = (sr & 0xFFFFFFC0u) | ((sr >> 2) & 0x0Fu);
    ctx->cop0[PSX_COP0_CAUSE] = rd(ctx, t + PSX_TCB_CAUSE);
    psx_irq_refresh_cause_ip2();
    return ctx->gpr[26] = rd(ctx, t + PSX_TCB_PC);
}

int psx_sched_fallback_return(CPUState* ctx) {
    uint32_t t = psx_sched_current_tcb(ctx);
    if (t == 0) {
        uint32_t sr = ctx->cop0[PSX_COP0_SR];
        ctx->cop0[PSX_COP0_SR] = (sr & 0xFFFFFFF0u) | ((sr >> 2) & 0x0Fu);
        ctx->pc = ctx->cop0[PSX_COP0_EPC];
        return 1;
    }
    for (uint32_t i = 1; i < 32; ++i) ctx->gpr[i] = rd(ctx, t + PSX_TCB_REGS + 4 * i);
    ctx->hi = rd(ctx, t + PSX_TCB_HI);
    ctx->lo = rd(ctx, t + PSX_TCB_LO);
    ctx->pc = rd(ctx, t + PSX_TCB_PC);
    uint32_t sr = rd(ctx, t + PSX_TCB_SR);
    ctx->cop0[PSX_COP0_SR] = (sr & 0xFFFFFFC0u) | ((sr >> 2) & 0x0Fu);
    return 1;
}
