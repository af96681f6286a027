// The last resort of the dispatcher and of the stubs of uncompiled addresses.
#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "core/generated_stand_ins.h"
#include "core/diag_hooks.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "exec/dispatch_reach.h"
#include "exec/jump_stub.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"
#include "platform/diag_text.h"
#include "platform/psx_env.h"

uint64_t g_sentinel_reach_traps = 0;
uint64_t g_unknown_dispatch_count = 0;

static int s_fail_fast = -1;

static void set_reg(CPUState* ctx, uint32_t r, uint32_t v) {
    if (r) ctx->gpr[r] = v;  // r0 stays zero
}

// Small jump stubs the code generator left uncompiled. Sets the pc word and
// returns true when one is recognised; nothing is executed beyond what is said.
static bool follow_stub(CPUState* ctx, uint32_t address) {
    // The reader goes through the CPU state's own word read, so a stub is decoded from what the
    // guest sees at that address.
    const JumpStub s = jump_stub_at(address, [ctx](uint32_t a) { return ctx->mem_read_word(a); });
    switch (s.kind) {
    case JUMP_STUB_NONE: return false;
    // A J keeps the top four address bits: at 0x80010000 the word 0x08005000 leads to 0x80014000.
    case JUMP_STUB_J: ctx->pc = (address & 0xF0000000u) | ((s.w0 << 2) & 0x0FFFFFFCu); return true;
    case JUMP_STUB_JR: ctx->pc = ctx->gpr[stub_rs(s.w0)]; return true;
    case JUMP_STUB_VECTOR_CALL:
        // A kernel vector call with its function number loaded in the delay slot.
        if ((s.w2 & 0xFFE00000u) == 0x24000000u) set_reg(ctx, stub_rt(s.w2), stub_simm(s.w2));
        // Going straight to the vector skips the delay slot, so an addiu from r0 found there was
        // applied above; another word in w2 changes no register.
        ctx->pc = stub_simm(s.w0);
        return true;
    case JUMP_STUB_CONSTANT: ctx->pc = s.base; return true;
    // The register indexes a table of words: base 0x80050000 with index 3 reads the target from
    // 0x8005000C.
    case JUMP_STUB_TABLE: ctx->pc = ctx->mem_read_word(s.base + 4 * ctx->gpr[stub_rt(s.w2)]); return true;
    }
    return false;
}

// Lists the places in guest RAM that hold a value, to show where a bad target may have been loaded
// from. Only aligned words are compared, and a null RAM pointer ends in the "not found" line.
static void ram_scan(DiagText* r, uint32_t value) {
    diag_text_printf(r, "\n  RAM scan for 0x%08X:\n", value);
    const uint8_t* ram = memory_get_ram_ptr();
    int hits = 0;
    // Sixteen hits bound the list, and the position limit leaves at least 65 bytes of the
    // 16384-byte report, enough for one 33-character line.
    for (uint32_t off = 0; ram && off < PSX_RAM_SIZE && hits < 16 && r->pos <= 16319; off += 4) {
        uint32_t w;
        std::memcpy(&w, ram + off, 4);
        if (w != value) continue;
        diag_text_printf(r, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
        ++hits;
    }
    if (!hits) diag_text_printf(r, "    (not found in 2MB PSX RAM)\n");
}

// Ends the program through trap_crash, so psx_unknown_dispatch goes on only with aligned targets.
// The text buffer is static, which keeps 16 KiB off a host stack that may already be deep.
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
    // With 5 dispatches so far all 5 are listed; with 100, the loop below shows numbers 68 to 99,
    // oldest first, masked to 16 bits for the ring.
    uint32_t k = n < 32 ? static_cast<uint32_t>(n) : 32;
    diag_text_printf(r, "\n  dispatch_tail (last %u of %llu):\n", k, static_cast<unsigned long long>(n));
    for (uint32_t i = 0; i < k && r->pos <= 16335; ++i)
        diag_text_printf(r, "    [%3u] 0x%08X\n", i,
                         g_psx_diag.dispatch_ring(static_cast<uint32_t>((n - k + i) & 0xFFFF)));
    ram_scan(r, address);
    // The second scan finds copies of the target stored without its low two bits.
    ram_scan(r, address & ~3u);
    std::fputs(s_text, stderr);
    std::fflush(stderr);
    trap_crash(s_text);
}

// Counts and records the target before choosing between halt and survival, so the records hold it
// either way.
static void fail_fast_or_survive(CPUState* ctx, uint32_t address, uint32_t physical) {
    uint32_t ra = ctx->gpr[31], a0 = ctx->gpr[4], a1 = ctx->gpr[5];
    ++g_unknown_dispatch_count;
    g_psx_diag.unknown_dispatch_record(address, physical, ra, a0, a1);
    // On this path the crash dump comes first, because trap_crash does not return.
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
    // Survival drops the dispatch: pc word 0 gives no address to go on at, and the reason code
    // tells this zero from those the trap services set.
    g_pc0_reason = PSX_PC0_UNRESOLVED;
    ctx->pc = 0;
}

// Tries the special targets first, then alignment, then the jump stubs, and gives up last. The
// order matters: the sentinel, the returning key and address 0 must be caught before they can be
// reported as unknown.
void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t physical) {
    if (__builtin_expect(g_psx_stand_ins.unknown_dispatch != nullptr, 0)) return g_psx_stand_ins.unknown_dispatch(ctx, address, physical);
    if (address == 0) {
        g_pc0_reason = PSX_PC0_UNRESOLVED;
        ctx->pc = 0;
        return;
    }
    if (address == PSX_EXC_SENTINEL) {
        if (psx_get_in_exception()) {
            // The pc word is cleared first because a jump out of the handler skips whatever
            // follows it.
            ctx->pc = 0;
            psx_exception_longjmp();
            return;
        }
        // Outside a handler the sentinel is only counted here and then goes through the same
        // checks as an ordinary target.
        ++g_sentinel_reach_traps;
    }
    if (physical == PSX_DISPATCH_RETURNING_KEY) {  // returns at once, recording nothing
        ctx->pc = 0;
        return;
    }
    if (address & 3) misaligned_target(ctx, address, physical);
    // Stubs are looked for only where code can run (the sentinel's words are
    // RAM's): the words elsewhere are data, ports or nothing.
    const bool code_here = psx_dispatch_can_run(address) || psx_dispatch_home(address) == PSX_EXC_SENTINEL;
    // A followed stub leaves its target in the pc word and is neither counted nor recorded as
    // unknown.
    if (code_here && follow_stub(ctx, address)) return;
    fail_fast_or_survive(ctx, address, physical);
}
