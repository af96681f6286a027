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

// The BIOS table row of the address; kernel rows only while the kernel code in
// RAM still matches the ROM image it was compiled from.
static bool run_bios_row(CPUState* ctx, uint32_t key) {
    const PsxBiosDispatchEntry* row = psx_bios_row_that_runs(g_psx_ram, key);
    if (!row) return false;
    g_debug_current_func_addr = key;
    g_psx_diag.trace_dispatch(key);
    row->fn(ctx);
    ++g_dispatch_static_hits;
    return true;
}

// Whether modified-RAM dispatch is asked before the BIOS table.
static bool dirty_dispatch_first(uint32_t phys) {
    const PsxBiosDispatchTable* t = psx_bios_dispatch_table;
    bool shell = in_shell_copy(t, phys);
    bool text = psx_game_address_in_text(phys);
    if (fntrace_is_game_started()) {
        if (shell) {
            dirty_ram_text_native_ok(phys);  // re-checks the page; the answer does not matter here
            return true;
        }
    } else if (shell && text && dirty_ram_text_native_ok(phys)) {
        return true;  // the executable's code already sits where the shell was copied
    }
    return text && dirty_ram_is_dirty(phys);
}

static void run_address(CPUState* ctx, uint32_t address, uint32_t return_address) {
    // Code runs only where the rule says it can (the one a save state's
    // resume point is held to; which ROM words hold code, the BIOS table and
    // the stub follower answer below); a RAM mirror runs as the RAM it
    // mirrors. The exception sentinel goes on to the modified-RAM dispatch,
    // which takes it.
    const uint32_t home = psx_dispatch_home(address);
    if (!psx_dispatch_ram_runs(address, home) && !psx_dispatch_region_can_run(address) && home != PSX_EXC_SENTINEL) {
        psx_unknown_dispatch(ctx, address, psx_bios_fold_key(psx_bios_dispatch_table, address));
        return;
    }
    address = home;
    uint32_t phys = address & PHYS_MASK;
    PsxBiosHleHook hook = g_psx_bios_hle_hook;
    if (hook && hook(ctx, phys)) {
        ctx->pc = ctx->gpr[RA];
        if (in_shell_copy(psx_bios_dispatch_table, phys) && psx_game_address_in_text(phys))
            dirty_ram_text_native_ok(phys);
        return;
    }
    if ((phys == 0xA0 || phys == 0xB0 || phys == 0xC0) && run_vector_stub(ctx, address, phys)) return;
    if (dirty_dispatch_first(phys) && dirty_ram_dispatch(ctx, address, return_address)) return;
    uint32_t key = psx_bios_fold_key(psx_bios_dispatch_table, address);
    if (run_bios_row(ctx, key)) return;
    if (dirty_ram_dispatch(ctx, address, return_address)) return;
    psx_unknown_dispatch(ctx, address, key);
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
