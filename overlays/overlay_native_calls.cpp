// What native overlay code calls back into while it runs: interrupt check
// points with their suppression policies, nested guest calls, the
// interpreter's direct call into native code, and the escape fix-ups.
#include <cstdio>

#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/irq_check_inline.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "exec/psx_bios_backend.h"
#include "exec/xprobe.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loader_internal.h"
#include "platform/number_text.h"
#include "platform/psx_env.h"

// Decides whether an interrupt check asked for by native overlay code really runs, and carries
// native code's calls into other guest code. A check point passes check_gates, which counts each
// refusal, then run_check, which may hide the CD-ROM bit while the check runs. The policy
// variables are filled by dispatch_settings_from_env or the setter and cleared by
// native_calls_reset, so a reset after the settings are read loses them.
// overlay_loader_call_native holds check points off during a nested native call, and the escape
// fix-ups tidy up when control leaves native code without returning.
int g_ovl_suppress_irq = 0;
// With suppression on, 0 blocks every check and N lets each Nth call through.
uint32_t g_ovl_irq_ratelimit = 0;
// Guest cycles that must pass between two checks; 0 switches the budget off.
static uint32_t s_irq_budget_cycles = 0;
static uint64_t s_irq_last_check_cycle = 0;
// Kept apart from the cycle value because 0 is a possible cycle count. While this is 0 the next
// call is not held back by the budget.
static int s_irq_last_check_known = 0;
static int s_irq_suppress_cdrom_only = 0;
static int s_irq_defer_cdrom = 0;
static int s_irq_post_dispatch_pump = 0;

void native_calls_reset() {
    g_ovl_suppress_irq = 0;
    g_ovl_irq_ratelimit = 0;
    s_irq_budget_cycles = 0;
    s_irq_last_check_cycle = 0;
    s_irq_last_check_known = 0;
    s_irq_suppress_cdrom_only = s_irq_defer_cdrom = s_irq_post_dispatch_pump = 0;
}

static constexpr uint32_t k_irq_cdrom = 1u << 2;

// 1 when the cycle budget since the last check is not used up yet.
static bool within_budget() {
    if (!s_irq_budget_cycles) return false;
    const uint64_t now = psx_get_cycle_count();
    // With a budget of 1000 and the last check at cycle 5000, a call at 5999 is held back, while
    // one at 6000 passes and starts a new interval.
    if (s_irq_last_check_known && now - s_irq_last_check_cycle < s_irq_budget_cycles) return true;
    // The interval restarts here even when a later gate then refuses the check, for example
    // because no interrupt is pending.
    s_irq_last_check_cycle = now;
    s_irq_last_check_known = 1;
    return false;
}

static bool suppressed() {
    if (g_ovl_in_shadow) return true;
    // With a rate limit of 4, calls 1, 2 and 3 are suppressed and call 4 goes through. The counter
    // moves only when suppression is on and the limit is not 0.
    if (g_ovl_suppress_irq &&
        (g_ovl_irq_ratelimit == 0 || (++g_ovl_stats.irq_callcount % g_ovl_irq_ratelimit) != 0))
        return true;
    // An equality and not a bit test: a CD-ROM interrupt pending together with another enabled one
    // still gets its check.
    return s_irq_suppress_cdrom_only && (i_stat & i_mask) == k_irq_cdrom;
}

// The gates of a check point; true when the check is to run.
static bool check_gates(CPUState* ctx) {
    // Comes first so that check points inside a nested native call neither advance the rate
    // counter nor restart the cycle budget.
    if (g_call_unit_depth > 0) {
        ++g_ovl_stats.ci_skip_unit;
        return false;
    }
    // The order matters: a call that is suppressed never reaches within_budget, so it leaves the
    // budget interval as it was.
    if (suppressed() || within_budget()) {
        ++g_ovl_stats.ci_skip_supp;
        ++g_ovl_stats.irq_suppressed;
        return false;
    }
    if ((i_stat & i_mask) == 0) {
        ++g_ovl_stats.ci_skip_none;
        return false;
    }
    // Both bits must be set: bit 0 of the status register enables interrupts as a whole, bit 10
    // unmasks the line on which the interrupt controller reports.
    if ((ctx->cop0[PSX_COP0_SR] & 0x401u) != 0x401u) {
        ++g_ovl_stats.ci_skip_sr;
        return false;
    }
    if (!psx_interrupt_delivery_needed(ctx)) {
        ++g_ovl_stats.ci_skip_deliv;
        return false;
    }
    ++g_ovl_stats.ci_enter;
    return true;
}

// Runs check with the CD-ROM bit hidden when its delivery is deferred.
template <typename Check>
static void run_check(Check check) {
    const bool hide = s_irq_defer_cdrom && (i_stat & k_irq_cdrom);
    if (hide) {
        i_stat &= ~k_irq_cdrom;
        psx_irq_lines_note();
    }
    check();
    if (hide) {
        // The bit comes back after the check, so the interrupt is put off and not lost. Each
        // change of i_stat is followed by its own note of the interrupt lines.
        i_stat |= k_irq_cdrom;
        psx_irq_lines_note();
    }
}

void overlay_ci_wrapper(CPUState* ctx) {
    if (!check_gates(ctx)) return;
    run_check([ctx] { psx_check_interrupts(ctx); });
}

static bool inside_innermost(uint32_t target) {
    const int ci = active_stack_innermost();
    if (ci < 0) return false;
    const OverlayCandidate& c = g_ovl_cand[ci];
    const uint32_t t = target & 0x1FFFFFFFu;
    for (int r = 0; r < c.range_count; ++r) {
        // The subtraction is unsigned and cannot wrap, since t is at least the start; the end
        // address itself is outside the range.
        if (t >= c.starts[r] && t - c.starts[r] < c.lengths[r]) return true;
    }
    return false;
}

void overlay_ci_at_wrapper(CPUState* ctx, uint32_t target) {
    if (!check_gates(ctx)) return;
    // A loop back into the running function is not the guest idling.
    const bool quiet = ((target ^ ctx->gpr[31]) & 0x1FFFFFFFu) == 0 || inside_innermost(target);
    // A counter and not a flag, so the suppression of an outer check point survives an inner one.
    if (quiet) ++g_idle_note_suppress;
    run_check([ctx, target] { psx_check_interrupts_at(ctx, target); });
    if (quiet) --g_idle_note_suppress;
}

// Works apart from check_gates: neither the suppression switch nor the rate limit applies here. It
// shares the budget interval with the check points, so a pump that passes also delays the next of
// them. A nonzero pc is handed on as the address for the check.
void overlay_post_dispatch_irq_pump(CPUState* ctx) {
    if (!s_irq_post_dispatch_pump || g_ovl_in_shadow) return;
    if (within_budget()) {
        ++g_ovl_stats.irq_suppressed;
        return;
    }
    if (ctx->pc)
        psx_check_interrupts_at(ctx, ctx->pc);
    else
        psx_check_interrupts(ctx);
}

void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address) {
    dirty_ram_xprobe_call_note(ctx, target, return_address, 0);
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, target, return_address);
    // Puts back the caller's phase and not a fixed value, since the call may start from different
    // phases.
    g_exec_phase = phase;
    dirty_ram_xprobe_call_note(ctx, target, return_address, 1);
}

// On unless the variable starts with 0, n or N. The answer is cached on the first call, so later
// changes of the environment have no effect.
int overlay_unit_defer_enabled() {
    static int s_defer = -1;
    if (s_defer < 0) {
        const char* v = psx_env_get("PSX_OVERLAY_UNIT_DEFER");
        s_defer = !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
    }
    return s_defer;
}

// Linear probing that wraps at the table's end: an empty slot ends the search. An entry that is
// found but has no candidate chained to it (first below 0) counts as not registered.
static int registered_exact_entry(uint32_t b) {
    uint32_t slot = ovl_hash(b) & 0xFFFFu;
    for (int probes = 0; probes < IDX_SLOTS; ++probes, slot = (slot + 1) & 0xFFFFu) {
        if (g_ovl_idx[slot].entry == b) return g_ovl_idx[slot].first >= 0;
        if (g_ovl_idx[slot].entry == 0) return 0;
    }
    return 0;
}

// Returns 0 when native execution is off or the address is not the exact entry of a registered or
// lazily indexed function; an address in the middle of a function is refused before any dispatch.
int overlay_loader_call_native(CPUState* ctx, uint32_t address) {
    if (!g_ovl_active || !g_ovl_native_exec) return 0;
    const uint32_t b = address & 0x1FFFFFFFu;
    if (!registered_exact_entry(b) && lazy_entry_first(b) < 0) return 0;
    OverlayRegsSnap snap;
    const bool fp = overlay_fp_enabled() != 0;
    if (fp) overlay_regs_snap(&snap, ctx);
    const int32_t depth = g_call_unit_depth;
    if (overlay_unit_defer_enabled()) ++g_call_unit_depth;
    const int ran = overlay_loader_dispatch(ctx, address);
    // Restores the saved depth instead of decrementing, which is right whether or not the depth
    // was raised above.
    g_call_unit_depth = depth;
    if (ran && fp) overlay_fp_log(address, &snap, ctx, 1);
    return ran;
}

// ---- Escapes ----

void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = nullptr;
    // A shadow run begun at epoch 5 is cleaned up for an escape to epoch 5 or lower, but left
    // alone for epoch 6.
    if (g_ovl_in_shadow && shadow_epoch() >= epoch) shadow_escape_cleanup();
}

// Unlike the fix-up above it takes no epoch: a shadow run in progress is ended whatever epoch it
// began in.
void overlay_loader_shadow_scheduler_escape_fixup() {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = nullptr;
    if (g_ovl_in_shadow) shadow_escape_cleanup();
    // The run loop restarts with every guest frame abandoned: no native call
    // is in progress any more, so none may be blacklisted by later stores.
    active_stack_reset();
    g_ovl_native_inprogress = 0;
}

// ---- Interrupt-check settings ----

int overlay_loader_set_irq_suppress(int on, uint32_t rate_limit) {
    // Both counters restart with each new setting, so the reported count belongs to the current
    // policy and the rate limit counts from its beginning.
    g_ovl_stats.irq_callcount = 0;
    g_ovl_stats.irq_suppressed = 0;
    g_ovl_irq_ratelimit = rate_limit;
    g_ovl_suppress_irq = on != 0;
    return g_ovl_suppress_irq;
}

void overlay_loader_get_irq_suppress(int* on, uint32_t* rate_limit, uint64_t* suppressed_count) {
    if (on) *on = g_ovl_suppress_irq;
    if (rate_limit) *rate_limit = g_ovl_irq_ratelimit;
    if (suppressed_count) *suppressed_count = g_ovl_stats.irq_suppressed;
}

// Only a leading 0 means off here, so a value of "no" switches the setting on, unlike in
// overlay_unit_defer_enabled.
static int env_on(const char* name) {
    const char* v = psx_env_nonempty(name);
    return v && v[0] != '0';
}

void dispatch_settings_from_env() {
    int64_t rate = 0;
    if (env_on("PSX_OVERLAY_NATIVE_OFF")) {
        g_ovl_native_exec = 0;
        loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    // Full suppression wins over the rate limit, which is not even read when both are set.
    if (env_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
        overlay_loader_set_irq_suppress(1, 0);
        loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (psx_env_count_clamped("PSX_OVERLAY_IRQ_RATELIMIT", 1, UINT32_MAX, &rate)) {  // 0 is taken as 1
        const uint32_t n = static_cast<uint32_t>(rate);
        overlay_loader_set_irq_suppress(1, n);
        loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", n);
    }
    if (const char* v = psx_env_nonempty("PSX_OVERLAY_IRQ_BUDGET");
        v && psx_env_u32("PSX_OVERLAY_IRQ_BUDGET", v, &s_irq_budget_cycles)) {
        s_irq_last_check_known = 0;
        loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", s_irq_budget_cycles);
    }
    if (env_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s_irq_suppress_cdrom_only = 1;
        loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (env_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s_irq_defer_cdrom = 1;
        loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s_irq_post_dispatch_pump = 1;
        s_irq_last_check_known = 0;
        loader_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (env_on("PSX_OVERLAY_DIFF")) {
        g_ovl_diff_mode = 1;
        loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (const char* v = psx_env_nonempty("PSX_OVERLAY_DIFF_ADDR");
        v && psx_env_u32("PSX_OVERLAY_DIFF_ADDR", v, &g_ovl_diff_addr)) {
        loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", g_ovl_diff_addr);
    }
}
