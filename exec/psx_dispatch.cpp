// The dispatcher loop.
#include "exec/psx_dispatch.h"

#include "core/cpu_state.h"
#include "core/generated_stand_ins.h"
#include "core/diag_hooks.h"
#include "core/dirty_ram.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/psx_icache.h"
#include "core/psx_inline.h"
#include "core/stop_poll.h"
#include "exec/bios_hle.h"
#include "exec/dispatch_decide_inline.h"
#include "exec/dispatch_reach.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fntrace.h"
#include "exec/psx_bail.h"
#include "exec/psx_bios_backend.h"
#include "exec/traps.h"


enum : uint32_t { T0 = 8, SP = 29, RA = 31, PHYS_MASK = 0x1FFFFFFFu };

static bool agree29(uint32_t x, uint32_t y) { return ((x ^ y) & PHYS_MASK) == 0; }
static bool in_scratchpad(uint32_t a) { return a - 0x1F800000u < 0x400u; }
static bool in_span(uint32_t x, uint32_t lo, uint32_t size) { return x - lo < size; }

static bool in_shell_copy(const PsxBiosDispatchTable* t, uint32_t phys) {
    return t && in_span(phys, t->shell_ram_lo, t->shell_size);
}

// The kernel vector stubs at 0xA0, 0xB0 and 0xC0 (LUI t0 / ADDIU t0 / JR t0 /
// NOP), reached on every kernel call, run inline with the charges generated
// code would make. False when the words are anything else.
static bool run_vector_stub(CPUState* ctx, uint32_t address, uint32_t phys) {
    uint32_t w0 = ctx->mem_read_word(phys), w1 = ctx->mem_read_word(phys + 4);
    uint32_t w2 = ctx->mem_read_word(phys + 8), w3 = ctx->mem_read_word(phys + 12);
    if (!psx_vector_stub_words(w0, w1, w2, w3)) return false;
    psx_icache_fetch(ctx, address);
    psx_cyc_step(ctx, 1u << T0);          // lui t0
    psx_cyc_step(ctx, 1u << T0);          // addiu t0, t0
    psx_cyc_step(ctx, (1u << T0) | 1u);   // jr t0 (rd field r0)
    psx_cyc_step(ctx, 1u);                // nop
    uint32_t target = (w0 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFF)));
    ctx->gpr[T0] = target;
    ctx->pc = target;
    return true;
}

// A compiled BIOS function the decision picked.
static void run_bios_row(CPUState* ctx, const PsxBiosDispatchEntry* row, uint32_t key) {
    g_debug_current_func_addr = key;
    g_psx_diag.trace_dispatch(key);
    row->fn(ctx);
    ++g_dispatch_static_hits;
}

static void run_address(CPUState* ctx, uint32_t address, uint32_t return_address) {
    // One decision says which back-end takes the address (the one the
    // exception return and a save state's resume points are held to); a RAM
    // mirror runs as the RAM it mirrors.
    static const uint32_t* const s_written = dirty_ram_bitmap_words();
    const PsxDispatchDecision d = psx_dispatch_decide_inline(PsxDispatchView{g_psx_ram, s_written, 1, 1}, address);
    const uint32_t phys = d.home & PHYS_MASK;
    PsxBiosHleHook hook = g_psx_bios_hle_hook;
    if (hook && d.by != PSX_RUN_NONE && hook(ctx, phys)) {
        ctx->pc = ctx->gpr[RA];
        if (in_shell_copy(psx_bios_dispatch_table, phys) && psx_game_address_in_text(phys))
            dirty_ram_text_native_ok(phys);
        return;
    }
    switch (d.by) {
    case PSX_RUN_BIOS_ROW:
        run_bios_row(ctx, d.row, d.key);
        return;
    case PSX_RUN_MODIFIED_RAM:
        if (dirty_ram_dispatch_decided(ctx, d.home, return_address)) return;
        break;
    case PSX_RUN_SENTINEL:  // the modified-RAM dispatch ends the delivery it belongs to
        if (dirty_ram_dispatch(ctx, d.home, return_address)) return;
        break;
    case PSX_RUN_VECTOR_STUB:
        if (run_vector_stub(ctx, d.home, phys)) return;
        break;
    case PSX_RUN_RETURNING_KEY:
    case PSX_RUN_JUMP_STUB:
    case PSX_RUN_NONE:
        break;
    }
    // The trap returns at 0 and at its key, follows a jump stub and reports the rest.
    psx_unknown_dispatch(ctx, d.home, d.key);
}

enum Outcome { RUNNING, GUEST_RETURNED, CALL_RETURNED, LEAVE_NESTED };

// Flattens a bail in the outermost activation: the loop goes on at the address
// the guest really went to.
static Outcome absorb_bail(int32_t depth, uint32_t* next, uint32_t pc) {
    if (depth > 0) return LEAVE_NESTED;
    g_psx_call_bail = 0;
    ++g_psx_bail_flattened;
    *next = pc;
    return RUNNING;
}

// What the activation does after one dispatch.
static Outcome after_dispatch(CPUState* ctx, int32_t depth, uint32_t s, uint32_t return_address, uint32_t* next) {
    uint32_t pc = ctx->pc, ra = ctx->gpr[RA], sp = ctx->gpr[SP];
    if (g_psx_call_bail) {
        if (return_address && agree29(pc, return_address) && sp == s) {
            ctx->pc = 0;
            g_psx_call_bail = 0;
            ++g_psx_bail_resolved;
            return CALL_RETURNED;
        }
        return absorb_bail(depth, next, pc);
    }
    if (pc == 0) {
        if (return_address == 0) return GUEST_RETURNED;
        if (sp == s && agree29(ra, return_address)) return CALL_RETURNED;
        // The callee came back with a broken stack or link register.
        ctx->pc = ra;
        g_psx_call_bail = 1;
        ++g_psx_bail_first;
        return absorb_bail(depth, next, ra);
    }
    if (return_address && pc == return_address &&
        (sp == s || (in_scratchpad(s) != in_scratchpad(sp) && agree29(ra, return_address))))
        return CALL_RETURNED;
    *next = pc;
    return RUNNING;
}

void psx_dispatch_impl(CPUState* ctx, uint32_t address, uint32_t return_address) {
    if (__builtin_expect(g_psx_stand_ins.dispatch_impl != nullptr, 0)) return g_psx_stand_ins.dispatch_impl(ctx, address, return_address);
    int32_t depth = g_psx_dispatch_depth++;
    uint32_t s = ctx->gpr[SP];
    Outcome out = RUNNING;
    while (out == RUNNING) {
        psx_stop_poll();
        fntrace_record(ctx, address);
        if (__builtin_expect(g_psx_trace_pcs, 0)) g_psx_diag.trace_pc(ctx, address);
        ctx->pc = 0;
        run_address(ctx, address, return_address);
        psx_rfe_escape_check(ctx);
        out = after_dispatch(ctx, depth, s, return_address, &address);
    }
    --g_psx_dispatch_depth;
    if (depth > 0) return;
    if (out == CALL_RETURNED) {
        ctx->pc = 0;
        psx_check_interrupts_at(ctx, return_address);
        if (agree29(ctx->pc, return_address)) ctx->pc = 0;
    } else if (out == GUEST_RETURNED) {
        psx_check_interrupts(ctx);
    }
}
