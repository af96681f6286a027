#include "core/interrupts.h"

#include <cstdio>

#include "core/cpu_flags.h"
#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "core/generated_stand_ins.h"
#include "core/interrupts_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/run_state.h"

static uint32_t* s_cause_ptr = nullptr;

int32_t in_exception = 0;
int32_t dispatch_count = 0;
uint32_t s_compiled_interrupt_resume_pc = 0;
uint32_t s_last_interrupt_check_pc = 0;
uint64_t s_last_interrupt_check_cycle = ~0ull;
int32_t s_defer_switch_pending = 0;
uint32_t s_defer_switch_from = 0;
uint32_t s_defer_switch_target = 0;
uint64_t total_checks = 0;
uint32_t g_irq_poll_phase = 0;
uint32_t g_irq_check_due = PSX_IRQ_DUE_IDLE_WATCH;
int g_irq_idle_read = 0;
int g_irq_idle_on = 0;

void irq_check_due_refresh() {
    uint32_t due = 0;
    if (in_exception) due |= PSX_IRQ_DUE_EXCEPTION;
    if (s_defer_switch_pending) due |= PSX_IRQ_DUE_DEFERRED_SWITCH;
    if (!g_irq_idle_read || g_irq_idle_on) due |= PSX_IRQ_DUE_IDLE_WATCH;
    if (g_psx_stand_ins.check_interrupts_at) due |= PSX_IRQ_DUE_STAND_IN;
    if (g_ls_suppress_record) due |= PSX_IRQ_DUE_LS_SUPPRESS;
    if (i_stat & i_mask) due |= PSX_IRQ_DUE_LINES;
    g_irq_check_due = due;
}

uint64_t s_need_defer = 0, s_need_irq = 0, s_skip_none = 0, s_skip_sr = 0, s_skip_cooldown = 0, s_skip_nested = 0;
uint64_t s_irq_path_entry = 0, s_irq_path_fast_sr = 0, s_irq_path_fast_none = 0, s_irq_path_eval = 0;

// Every check that found nothing to do is counted in s_fast_maintenance; the
// full check's share of them are its two fast exits, the rest ran inline and
// advanced only g_irq_poll_phase, which the count takes in whenever it is
// read. The 32-bit count is folded into s_fast_checks at least every host poll
// period (the poll is always in full) and before it is reset, so it never
// wraps unseen.
static int32_t s_fast_maintenance = 0;
static uint64_t s_fast_checks = 0;
static uint32_t s_fast_seen = 0;
// g_irq_poll_phase as the count last took it in. Fewer than a period of
// checks lie between two takes: the check that completes one runs in full.
static uint32_t s_phase_seen = 0;

static void fast_maintenance_sync() {
    const uint32_t inline_checks = (g_irq_poll_phase - s_phase_seen) / PSX_IRQ_POLL_PHASE_STEP;
    s_fast_maintenance = static_cast<int32_t>(static_cast<uint32_t>(s_fast_maintenance) + inline_checks);
    s_phase_seen = g_irq_poll_phase;
}

bool irq_fast_count_one() {
    fast_maintenance_sync();
    s_fast_maintenance = static_cast<int32_t>(static_cast<uint32_t>(s_fast_maintenance) + 1u);
    g_irq_poll_phase += PSX_IRQ_POLL_PHASE_STEP;
    s_phase_seen = g_irq_poll_phase;
    return g_irq_poll_phase == 0;
}

void psx_interrupt_fast_maintenance_set(int32_t count) {
    s_fast_maintenance = count;
    g_irq_poll_phase = static_cast<uint32_t>(count) * PSX_IRQ_POLL_PHASE_STEP;
    s_phase_seen = g_irq_poll_phase;
}

void irq_fast_checks_fold() {
    fast_maintenance_sync();
    const uint32_t now = static_cast<uint32_t>(s_fast_maintenance);
    s_fast_checks += now - s_fast_seen;
    s_fast_seen = now;
}

static uint64_t checks_inline() {
    irq_fast_checks_fold();
    return s_fast_checks - s_irq_path_fast_sr - s_irq_path_fast_none;
}

jmp_buf exception_jmpbuf;
void* g_exception_owner_fiber = nullptr;
int32_t g_pending_exception_longjmp = 0;
uint64_t g_exc_setjmp_epoch = 0;
int32_t g_exc_escape_reason = 0;
int32_t g_rfe_escape_pending = 0;
uint32_t g_exception_real_epc = 0;
int32_t exception_nest_depth = 0;
uint64_t exception_entries_total = 0;
uint64_t exception_reentry_blocks = 0;
uint64_t post_exception_cooldown_until = 0;

TraceRing<IrqCtxRecord, PSX_IRQCTX_RING_SIZE> g_irqctx_ring;
uint64_t g_irq_deliver_count = 0;
uint64_t g_vblank_deliver_count = 0;
uint64_t g_cdrom_deliver_count = 0;
uint64_t g_irq_deliver_line_count[PSX_IRQ_LINES] = {};

// ---- raising and mirroring ----

void psx_irq_raise(uint32_t line, uint32_t detail) {
    i_stat |= 1u << (line & 31);
    psx_irq_refresh_cause_ip2();
    g_psx_diag.device_trace_note(line, detail);
}

void psx_irq_refresh_cause_ip2() {
    psx_irq_lines_note();
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & 0x7FFu)
        *s_cause_ptr |= 0x400u;
    else
        *s_cause_ptr &= ~0x400u;
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

// ---- life cycle ----

static void clear_deferred_switch() {
    s_defer_switch_pending = 0;
    s_defer_switch_from = 0;
    s_defer_switch_target = 0;
    irq_check_due_refresh();
}

static void clear_escape_state() {
    g_dirty_safe_resume_pc = 0;
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    irq_fast_checks_fold();
    psx_interrupt_fast_maintenance_set(0);
    s_fast_seen = 0;
}

void interrupts_init() {
    dispatch_count = 0;
    in_exception = 0;
    g_psx_dispatch_depth = 0;
    exception_nest_depth = 0;
    i_stat = 0;
    i_mask = 0;
    total_checks = 0;
    post_exception_cooldown_until = 0;
    exception_entries_total = 0;
    exception_reentry_blocks = 0;
    cycles_since_vblank = 0;
    g_vblank_raise_count = 0;
    irq_sio_progress_rebase();
    clear_deferred_switch();
    psx_irq_clear_resume_latches();
    clear_escape_state();
    psx_irq_refresh_cause_ip2();
    irq_check_due_refresh();
}

void interrupts_resync_after_restore() {
    post_exception_cooldown_until = 0;
    dispatch_count = 0;
    in_exception = 0;
    exception_nest_depth = 0;
    irq_sio_progress_rebase();
    clear_deferred_switch();
    clear_escape_state();
    psx_irq_clear_resume_latches();
    total_checks = 0;
    g_ls_suppress_record = 0;
    g_psx_gpu_ops.vblank_clear_deferred_present();
    irq_check_due_refresh();
}

// ---- resume latches and queries ----

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc == 0 || (pc & 3)) return;
    s_compiled_interrupt_resume_pc = pc;
    s_last_interrupt_check_pc = pc;
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return psx_get_cycle_count() == s_last_interrupt_check_cycle &&
           ((pc ^ s_last_interrupt_check_pc) & 0x1FFFFFFFu) == 0;
}

uint32_t psx_last_irq_check_pc() { return s_last_interrupt_check_pc; }
uint32_t psx_compiled_irq_resume_pc() { return s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle() { return s_last_interrupt_check_cycle; }
uint64_t psx_interrupt_total_checks() { return total_checks; }
int32_t psx_interrupt_fast_maintenance() {
    fast_maintenance_sync();
    return s_fast_maintenance;
}
int psx_get_in_exception() { return in_exception; }
uint64_t psx_exception_setjmp_epoch() { return g_exc_setjmp_epoch; }
uint32_t psx_irq_resume_context_snapshot_site() { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc() { return g_dirty_safe_resume_pc; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    uint32_t site = g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    if (g_psx_dispatch_depth > 1 || pc == 0 || in_exception || g_call_unit_depth != 0 || (pc & 3)) return 0;
    uint32_t safe = g_dirty_safe_resume_pc;
    if (safe == 0 || ((safe ^ pc) & 0x1FFFFFFFu)) return 0;
    return site == 1 || site == 2 || site == 3 || site == 4 || site == 6;
}

int psx_irq_resume_context_snapshot_safe() { return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc); }

void psx_irq_clear_resume_latches() {
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = ~0ull;
}

static uint64_t fnv1a(uint64_t h, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
        h ^= b[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

uint64_t interrupts_cosim_hash(uint64_t seed) {
    uint8_t exc = static_cast<uint8_t>(in_exception);
    uint64_t h = fnv1a(seed, &cycles_since_vblank, sizeof cycles_since_vblank);
    h = fnv1a(h, &last_sio_progress_cycle, sizeof last_sio_progress_cycle);
    return fnv1a(h, &exc, 1);
}

void interrupts_cosim_dump() {
    std::fprintf(stderr, "vandrel: irq in_exc=%d nest=%d since_vb=%u istat=%08x imask=%08x defer=%d\n", in_exception,
                 exception_nest_depth, cycles_since_vblank, i_stat, i_mask, s_defer_switch_pending);
}

// ---- diagnostics ----

template <class T>
static void put(T* out, T v) {
    if (out) *out = v;
}

void psx_get_freeze_diag(uint64_t* checks, int32_t* dispatches, int32_t* in_exc, uint64_t* cooldown_left,
                         uint64_t* entries, uint64_t* reentry) {
    uint64_t now = psx_get_cycle_count();
    uint64_t until = post_exception_cooldown_until;
    put(checks, total_checks);
    put(dispatches, dispatch_count);
    put(in_exc, in_exception);
    put(cooldown_left, until > now ? until - now : 0);
    put(entries, exception_entries_total);
    put(reentry, exception_reentry_blocks);
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none, uint64_t* skip_sr,
                                 uint64_t* skip_cooldown, uint64_t* skip_nested) {
    put(need_defer, s_need_defer);
    put(need_irq, s_need_irq);
    put(skip_none, s_skip_none);
    put(skip_sr, s_skip_sr);
    put(skip_cooldown, s_skip_cooldown);
    put(skip_nested, s_skip_nested);
}

void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* checks,
                                   uint64_t* eval, uint64_t* deliver) {
    const uint64_t inline_checks = checks_inline();
    put(entry, s_irq_path_entry + inline_checks);
    put(fast_sr, s_irq_path_fast_sr);
    put(fast_none, s_irq_path_fast_none + inline_checks);
    put(checks, total_checks);
    put(eval, s_irq_path_eval);
    put(deliver, g_irq_deliver_count);
}

void interrupts_log_last_vblank_irqctx(const char* tag) {
    const uint64_t seq = trace_ring_total(g_irqctx_ring);
    for (uint64_t n = 0; n < trace_ring_held(g_irqctx_ring); ++n) {
        const IrqCtxRecord& r = *trace_ring_at(g_irqctx_ring, seq - 1 - n);
        if (!r.vblank) continue;
        std::fprintf(stderr,
                     "vandrel: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                     "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     tag ? tag : "?", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.restored,
                     r.same_thread, r.exit_reason, r.exit_pc, r.real_epc, r.v0_exit, r.v0_saved, r.v1_exit,
                     r.v1_saved);
        std::fflush(stderr);
        return;
    }
}
