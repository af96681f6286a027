// The guest's SYSCALL, BREAK, overflow and unaligned-access traps, apart from
// the crash file so that a harness can stand in for them alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/generated_stand_ins.h"
#include "core/guest_tty.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"

enum : uint32_t { RA = 31, A0 = 4, A1 = 5, V0 = 2 };

// Our BIOS stops with this break in its ROM once it printed why it cannot
// start the disc: a planned stop, not a fault. ("break 0x100": the assembler
// puts the code in the upper ten bits of the 20-bit field.)
constexpr uint32_t k_bios_refusal_break = 0x100u << 10;

static bool bios_refusal_stop(uint32_t code, uint32_t pc) {
    return code == k_bios_refusal_break && (pc & 0xFFF80000u) == 0xBFC00000u && guest_tty_bios_refused();
}

// The status register's mode/enable pairs pushed, as on exception entry.
static uint32_t sr_pushed(uint32_t sr) { return (sr & 0xFFFFFFC0u) | ((sr << 2) & 0x3Cu); }

static int syscall_guest_exception(CPUState* ctx, uint32_t f) {
    if (ctx->mem_read_word(0x80000080u) == 0) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", f, ctx->pc);
        trap_crash(msg);
    }
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    ctx->cop0[PSX_COP0_EPC] = ctx->pc;
    ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0xFFFFFF83u) | 0x20u;
    ctx->cop0[PSX_COP0_SR] = sr_pushed(sr);
    psx_dispatch(ctx, (sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u);
    return 1;
}

int psx_syscall(CPUState* ctx, uint32_t code) {
    if (__builtin_expect(g_psx_stand_ins.syscall != nullptr, 0)) return g_psx_stand_ins.syscall(ctx, code);
    uint32_t f = ctx->gpr[A0];
    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    switch (f) {
    case 1:  // enter critical section
        ctx->gpr[V0] = sr & 1u;
        sr &= ~1u;
        ctx->pc = 0;
        g_pc0_reason = PSX_PC0_CRITICAL_SECTION;
        return 0;
    case 2:  // exit critical section: interrupts and the controller's line enabled
        sr |= 0x401u;
        ctx->gpr[V0] = 0;
        ctx->pc = 0;
        g_pc0_reason = PSX_PC0_CRITICAL_SECTION;
        return 0;
    case 3:
        return psx_sched_change_thread(ctx, ctx->gpr[A1]);
    default:
        return syscall_guest_exception(ctx, f);
    }
}

void psx_break(CPUState* ctx, uint32_t code, uint32_t pc) {
    if (__builtin_expect(g_psx_stand_ins.break_trap != nullptr, 0)) return g_psx_stand_ins.break_trap(ctx, code, pc);
    if (bios_refusal_stop(code, pc)) {
        std::fflush(stdout);
        std::fprintf(stderr, "vandrel: the BIOS stopped because it cannot start this disc (its reason is the guest "
                             "line above); a planned stop, so no crash report or freeze dump is written\n");
        std::fflush(stderr);
        std::exit(1);
    }
    char msg[64];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(msg);
}

void psx_arith_overflow(CPUState* ctx) {
    if (__builtin_expect(g_psx_stand_ins.arith_overflow != nullptr, 0)) return g_psx_stand_ins.arith_overflow(ctx);
    char msg[48];
    std::snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", ctx->pc);
    trap_crash(msg);
}

void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc) {
    if (__builtin_expect(g_psx_stand_ins.unaligned_access != nullptr, 0)) return g_psx_stand_ins.unaligned_access(ctx, address, pc);
    // The game's callback table and mask: the usual culprits of a wild access.
    const uint32_t k_table = 0x800DFEE0u, k_mask = 0x800DFF0Cu;
    char msg[1024];
    size_t n = 0;
    auto add = [&](int r) {
        if (r > 0) n += static_cast<size_t>(r);
        if (n >= sizeof msg) n = sizeof msg - 1;
    };
    add(std::snprintf(msg, sizeof msg,
                      "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
                      "  Callback table at 0x%08X:",
                      address, pc, ctx->gpr[RA], ctx->gpr[V0], ctx->gpr[A0], ctx->gpr[25], 1, k_table));
    for (uint32_t i = 0; i <= 10; ++i)
        add(std::snprintf(msg + n, sizeof msg - n, " [%u]=0x%08X", i, ctx->mem_read_word(k_table + 4 * i)));
    add(std::snprintf(msg + n, sizeof msg - n, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
                      ctx->mem_read_word(k_mask), ctx->gpr[16], ctx->gpr[17], ctx->gpr[18]));
    trap_crash(msg);
}
