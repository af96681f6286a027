// The last resort of the dispatcher and of the stubs of uncompiled addresses.
#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "core/generated_stand_ins.h"
#include "core/diag_hooks.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"
#include "platform/diag_text.h"
#include "platform/psx_env.h"

uint64_t g_sentinel_reach_traps = 0;
uint64_t g_unknown_dispatch_count = 0;

static int s_fail_fast = -1;

static uint32_t op(uint32_t w) { return w >> 26; }
static uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
static uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
static uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
static uint32_t simm(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))); }
static bool is_jr_of(uint32_t w, uint32_t r) { return (w & 0xFC1FFFFFu) == 8 && rs(w) == r; }
static bool is_jr(uint32_t w) { return (w & 0xFC1FFFFFu) == 8; }

static void set_reg(CPUState* ctx, uint32_t r, uint32_t v) {
    if (r) ctx->gpr[r] = v;  // r0 stays zero
}

// Small jump stubs the code generator left uncompiled. Sets the pc word and
// returns true when one is recognised; nothing is executed beyond what is said.
static bool follow_stub(CPUState* ctx, uint32_t address) {
    uint32_t w0 = ctx->mem_read_word(address);
    uint32_t w1 = ctx->mem_read_word(address + 4);
    uint32_t w2 = ctx->mem_read_word(address + 8);
    if (op(w0) == 2) {  // J
        ctx->pc = (address & 0xF0000000u) | ((w0 << 2) & 0x0FFFFFFCu);
        return true;
    }
    if (op(w0) == 0 && (w0 & 0x3F) == 8) {  // JR
        ctx->pc = ctx->gpr[rs(w0)];
        return true;
    }
    if (op(w0) == 9 && rs(w0) == 0 && is_jr_of(w1, rt(w0))) {
        // addiu r, zero, target / jr r / addiu rX, zero, n: a kernel vector call
        // with its function number loaded in the delay slot.
        if ((w2 & 0xFFE00000u) == 0x24000000u) set_reg(ctx, rt(w2), simm(w2));
        ctx->pc = simm(w0);
        return true;
    }
    if (op(w0) != 15) return false;
    uint32_t r = rt(w0);
    uint32_t op1 = op(w1);
    if ((op1 != 9 && op1 != 13) || rs(w1) != r || rt(w1) != r) return false;
    uint32_t base = op1 == 9 ? (w0 << 16) + simm(w1) : (w0 << 16) | (w1 & 0xFFFF);
    if (is_jr(w2)) {
        if (rs(w2) != r) return false;
        ctx->pc = base;
        return true;
    }
    // Jump table: sll i2, i, 2 / add(u) r, i2, r / lw r, off(r) / jr r.
    uint32_t w3 = ctx->mem_read_word(address + 12);
    uint32_t w4 = ctx->mem_read_word(address + 16);
    uint32_t w5 = ctx->mem_read_word(address + 20);
    if (w5 == 0) w5 = ctx->mem_read_word(address + 24);
    if ((w2 & 0xFC0007FFu) == 0x80 && (w3 & 0xFC0007FEu) == 0x20 && rd(w2) == rt(w3) && rs(w3) == r &&
        rd(w3) == r && (w4 & 0xFFFF0000u) == (0x8C000000u | (r << 21) | (r << 16)) && is_jr_of(w5, r)) {
        ctx->pc = ctx->mem_read_word(base + 4 * ctx->gpr[rt(w2)]);
        return true;
    }
    return false;
}

static void ram_scan(DiagText* r, uint32_t value) {
    diag_text_printf(r, "\n  RAM scan for 0x%08X:\n", value);
    const uint8_t* ram = memory_get_ram_ptr();
    int hits = 0;
    for (uint32_t off = 0; ram && off < PSX_RAM_SIZE && hits < 16 && r->pos <= 16319; off += 4) {
        uint32_t w;
        std::memcpy(&w, ram + off, 4);
        if (w != value) continue;
        diag_text_printf(r, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
        ++hits;
    }
    if (!hits) diag_text_printf(r, "    (not found in 2MB PSX RAM)\n");
}

static void misaligned_target(CPUState* ctx, uint32_t address, uint32_t physical) {
    static char s_text[16384];
    DiagText report = diag_text_start(s_text, sizeof s_text, DIAG_TEXT_CUT);
    DiagText* r = &report;
    diag_text_printf(r,
                     "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
                     "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
                     "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
                     "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
                     address, address & ~3u, physical, ctx->pc, ctx->gpr[31], ctx->gpr[25], ctx->gpr[2], ctx->gpr[4],
                     ctx->gpr[5], ctx->gpr[6], ctx->gpr[7], ctx->cop0[PSX_COP0_EPC], ctx->cop0[PSX_COP0_SR],
                     ctx->cop0[PSX_COP0_CAUSE]);
    uint64_t n = g_psx_diag.dispatch_seq();
    uint32_t k = n < 32 ? static_cast<uint32_t>(n) : 32;
    diag_text_printf(r, "\n  dispatch_tail (last %u of %llu):\n", k, static_cast<unsigned long long>(n));
    for (uint32_t i = 0; i < k && r->pos <= 16335; ++i)
        diag_text_printf(r, "    [%3u] 0x%08X\n", i,
                         g_psx_diag.dispatch_ring(static_cast<uint32_t>((n - k + i) & 0xFFFF)));
    ram_scan(r, address);
    ram_scan(r, address & ~3u);
    std::fputs(s_text, stderr);
    std::fflush(stderr);
    trap_crash(s_text);
}

static void fail_fast_or_survive(CPUState* ctx, uint32_t address, uint32_t physical) {
    uint32_t ra = ctx->gpr[31], a0 = ctx->gpr[4], a1 = ctx->gpr[5];
    ++g_unknown_dispatch_count;
    g_psx_diag.unknown_dispatch_record(address, physical, ra, a0, a1);
    if (psx_env_flag(&s_fail_fast, "PSX_FAIL_FAST_UNKNOWN_DISPATCH", PSX_ENV_DEFAULT_ON)) {
        g_psx_diag.crash_dump("fail_fast_unknown_dispatch", nullptr);
        char msg[512];
        std::snprintf(msg, sizeof msg,
                      "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X"
                      " \xE2\x80\x94 see psx_last_run_report.json\n"
                      "(recompiler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 recompiler/seeds/ "
                      "\xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
                      address, physical, ra, a0, a1);
        trap_crash(msg);
    }
    g_pc0_reason = PSX_PC0_UNRESOLVED;
    ctx->pc = 0;
}

void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t physical) {
    if (__builtin_expect(g_psx_stand_ins.unknown_dispatch != nullptr, 0)) return g_psx_stand_ins.unknown_dispatch(ctx, address, physical);
    if (address == 0) {
        g_pc0_reason = PSX_PC0_UNRESOLVED;
        ctx->pc = 0;
        return;
    }
    if (address == PSX_EXC_SENTINEL) {
        if (psx_get_in_exception()) {
            ctx->pc = 0;
            psx_exception_longjmp();
            return;
        }
        ++g_sentinel_reach_traps;
    }
    if (physical == 0xE10) {  // returns at once, recording nothing
        ctx->pc = 0;
        return;
    }
    if (address & 3) misaligned_target(ctx, address, physical);
    if (follow_stub(ctx, address)) return;
    fail_fast_or_survive(ctx, address, physical);
}
