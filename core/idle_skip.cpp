#include "core/idle_skip.h"

#include <cstring>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/device_ports.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_inline.h"
#include "core/run_state.h"
#include "core/state_hooks.h"
#include "core/timers.h"
#include "platform/psx_env.h"

int32_t g_idle_skip_enabled = -1;
int32_t g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;

enum : int32_t { IDLE_NO_PROGRESS = -1, IDLE_UNCLASSIFIED = -2 };

static uint32_t s_idle_pc = 0;
static int32_t s_idle_have_snap = 0;
static uint32_t s_idle_gpr[32];
static uint32_t s_idle_hi = 0;
static uint32_t s_idle_lo = 0;
static uint64_t s_idle_last_cycle = 0;
static uint64_t s_idle_last_stores = 0;
static uint64_t s_idle_last_mmio = 0;
static uint32_t s_idle_quantum = 0;
static int32_t s_idle_progress_reg = IDLE_UNCLASSIFIED;
static int32_t s_idle_progress_delta = 0;
static uint32_t s_idle_streak = 0;

// Asked at every interrupt check; a switch known to be off needs no hook.
int psx_idle_skip_is_enabled() {
    if (g_idle_skip_enabled == 0) return 0;
    if (g_psx_state.netplay_active() || g_psx_state.selfcheck_enabled()) return 0;
    return psx_env_flag(&g_idle_skip_enabled, "PSX_IDLE_SKIP", PSX_ENV_ON_WHEN_1);
}

void psx_idle_forget_after_restore() {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = 0;
}

static void note_now() {
    s_idle_last_cycle = psx_cycle_count;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

static void forget_pattern() {
    s_idle_progress_reg = IDLE_UNCLASSIFIED;
    s_idle_progress_delta = 0;
    s_idle_streak = 0;
    s_idle_quantum = 0;
}

static void take_snapshot(const CPUState* ctx) {
    std::memcpy(s_idle_gpr, ctx->gpr, sizeof s_idle_gpr);
    s_idle_hi = ctx->hi;
    s_idle_lo = ctx->lo;
    s_idle_have_snap = 1;
    note_now();
}

uint32_t psx_idle_cycles_to_next_observable_event() {
    uint32_t mask = i_mask;
    uint32_t t = interrupts_cycles_to_vblank();
    uint32_t q = timers_cycles_to_irq(mask);
    if (q < t) t = q;
    q = psx_device(PSX_DEV_CDROM).cycles_to_event(mask);
    if (q < t) t = q;
    q = dma_cycles_to_deliverable_irq(mask);
    if (q < t) t = q;
    q = psx_device(PSX_DEV_SIO).cycles_to_event(mask);
    if (q < t) t = q;
    if (mask & (1u << PSX_IRQ_SPU)) {
        q = psx_spu_sample_event_cycles_to_next();
        if (q < t) t = q;
    }
    // Devices answer from the cycle they were last stepped to, which lags the clock.
    if (t != PSX_EVENT_NONE) {
        uint64_t lag = psx_cycle_count - psx_devices_synced_cycle();
        t = t > lag ? (uint32_t)(t - lag) : 0;
    }
    return t ? t : 1;
}

// Compares the registers with the snapshot: 1 with a pattern (reg, delta), 0 without.
static int classify_turn(const CPUState* ctx, int32_t* reg, int32_t* delta) {
    if (ctx->hi != s_idle_hi || ctx->lo != s_idle_lo) return 0;
    int changed = -1;
    for (int r = 1; r < 32; ++r) {
        if (ctx->gpr[r] == s_idle_gpr[r]) continue;
        if (changed >= 0) return 0;
        changed = r;
    }
    if (changed < 0) {
        *reg = IDLE_NO_PROGRESS;
        *delta = 0;
        return 1;
    }
    if (ctx->gpr[changed] != s_idle_gpr[changed] - 1u) return 0;
    *reg = changed;
    *delta = -1;
    return 1;
}

// Skips whole turns up to the next observable event, within the caps.
static void fast_forward(CPUState* ctx, uint32_t pc) {
    uint32_t p = s_idle_quantum;
    uint32_t t = psx_idle_cycles_to_next_observable_event();
    if (p >= t) return;
    uint64_t n = ((uint64_t)p + t - 1) / p;
    uint64_t skip;
    int32_t m = s_idle_progress_reg;
    uint64_t k = 0;
    if (m < 0) {
        skip = (uint64_t)p * n;
    } else {
        uint32_t left = ctx->gpr[m];
        if (left <= 1) return;
        k = left - 1u < n ? left - 1u : n;
        skip = (uint64_t)p * k;
    }
    if (skip > PSX_IDLE_MAX_SKIP) return;
    if (m >= 0) ctx->gpr[m] -= (uint32_t)k;
    g_idle_skip_cycles += skip;
    g_idle_skip_last_pc = pc;
    g_idle_skip_count += 1;
    g_idle_skip_last_quantum = p;
    psx_advance_cycles((uint32_t)skip);
    s_idle_streak = 0;
    take_snapshot(ctx);
}

void psx_idle_note_check(CPUState* ctx, uint32_t pc) {
    if (g_ls_replay_active || !psx_idle_skip_is_enabled() || g_idle_note_suppress) return;
    if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        psx_idle_forget_after_restore();
        return;
    }
    if (pc != s_idle_pc || g_guest_store_count != s_idle_last_stores || g_mmio_access_count != s_idle_last_mmio) {
        s_idle_pc = pc;
        s_idle_have_snap = 0;
        forget_pattern();
        note_now();
        return;
    }
    if (!s_idle_have_snap) {
        forget_pattern();
        take_snapshot(ctx);
        return;
    }
    int32_t reg = 0, delta = 0;
    uint32_t p = (uint32_t)(psx_cycle_count - s_idle_last_cycle);
    if (classify_turn(ctx, &reg, &delta) && p >= 1 && p <= PSX_IDLE_MAX_PERIOD) {
        if (p == s_idle_quantum && reg == s_idle_progress_reg && delta == s_idle_progress_delta) {
            if (s_idle_streak < PSX_IDLE_MAX_STREAK) ++s_idle_streak;
        } else {
            s_idle_quantum = p;
            s_idle_progress_reg = reg;
            s_idle_progress_delta = delta;
            s_idle_streak = 1;
        }
    } else {
        forget_pattern();
    }
    take_snapshot(ctx);
    if (s_idle_streak >= PSX_IDLE_MIN_STREAK) fast_forward(ctx, pc);
}
