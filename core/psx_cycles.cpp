/*
 * Keeps the guest clock and brings the devices up to it in bursts. Charges collect in the batch or
 * a local counter until a fold adds them to psx_cycle_count; once that reaches the deadline, a
 * service winds the clock back to the last synced cycle and replays the gap from event to event.
 * The service ends by setting a new deadline. Conservative stepping replaces this with one device
 * step per cycle, and cycle replay borrows the clock without moving any device.
 */
#include "core/psx_cycles.h"

#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "core/dma.h"
#include "core/exec_port.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/psx_inline.h"
#include "core/timers.h"
#include "platform/psx_env.h"

uint64_t psx_cycle_count = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
int32_t g_psx_cyc_bb_defer = 0;
uint64_t psx_next_service_cycle = 0;
int32_t psx_in_device_service = 0;
int32_t g_event_step_conservative = 0;
int32_t g_psx_cyc_unusual = 0;
int32_t g_plp_cycle_diag = 0;
uint64_t g_plp_svc_calls = 0;
uint64_t g_plp_adv_calls = 0, g_plp_adv_sum = 0;
uint32_t g_plp_adv_max_chunk = 0;
uint64_t g_psx_services_run = 0;
uint64_t g_psx_load_wait_mark = PSX_NO_LOAD_WAIT;

static uint64_t s_devices_synced_cycle = 0;
// Clock values at which the two diagnostic hooks are next due; 0 makes the first service run both.
static uint64_t s_next_watchdog = 0;
static uint64_t s_next_pc_sample = 0;
// The real clock, kept aside while a cycle replay runs psx_cycle_count from another start.
static uint64_t s_cycle_replay_live = 0;
static int32_t s_cycle_replay_active = 0;
static uint64_t s_restored_at = 0;  // the clock the last machine-state load restored

uint64_t psx_get_cycle_count() {
    // Nothing is folded here, so asking for the time runs no service. Clock 1000, batch 20 and
    // local counter 5 give 1025.
    uint32_t* acc = g_psx_cyc_local_acc;
    return psx_cycle_count + g_psx_cyc_batch + (acc ? *acc : 0u);
}

uint64_t psx_devices_synced_cycle() { return s_devices_synced_cycle; }

// Cycles to the earliest device event, in the scheduler's fixed query order;
// 0 (due now) counts as 1.
static PSX_FORCE_INLINE uint32_t next_device_event() {
    uint32_t m = irq_cycles_to_vblank();
    uint32_t q = timers_cycles_to_irq(PSX_EVENT_NONE);
    if (q < m) m = q;
    q = psx_device(PSX_DEV_CDROM).cycles_to_event(PSX_EVENT_NONE);
    if (q < m) m = q;
    q = dma_cycles_to_internal_event();
    if (q < m) m = q;
    q = psx_device(PSX_DEV_SIO).cycles_to_event(PSX_EVENT_NONE);
    if (q < m) m = q;
    q = psx_spu_sample_event_cycles_to_next();
    if (q < m) m = q;
    // PSX_EVENT_NONE is the largest uint32_t, so it loses against a real distance. A result of 0
    // would make the n - 1 of the replay loop wrap.
    return m ? m : 1;
}

// Advances the clock and every device by k cycles, in the fixed device order.
// A partial step leaves out the final delivery of due VBlank events, so an event
// always completes on the single-cycle step that follows.
static PSX_FORCE_INLINE void step_devices(uint32_t k, bool full) {
    psx_cycle_count += k;
    psx_device(PSX_DEV_SIO).advance(k);
    psx_device(PSX_DEV_CDROM).advance(k);
    dma_advance(k);
    timers_advance(k);
    cycles_since_vblank += k;  // interrupts_advance_cycles, inline
    irq_service_scheduled_events();
    psx_spu_sample_event_service();
    if (full) irq_service_scheduled_events();
}

static void store_deadline(uint32_t m) {
    // With the next event 0x9000 cycles away the deadline is 0x4000 ahead; the service run there
    // finds nothing due and sets another.
    if (m > PSX_SERVICE_HORIZON) m = PSX_SERVICE_HORIZON;
    psx_next_service_cycle = psx_cycle_count + m;
}

static void renew_deadline() { store_deadline(next_device_event()); }

static void plp_note_service(uint64_t target, uint64_t synced) {
    g_plp_svc_calls++;
    // A service with no elapsed time counts as a call but not as an advance.
    if (target <= synced) return;
    const uint64_t chunk = target - synced;
    g_plp_adv_calls++;
    g_plp_adv_sum += chunk;
    if (chunk > g_plp_adv_max_chunk) g_plp_adv_max_chunk = chunk > UINT32_MAX ? UINT32_MAX : uint32_t(chunk);
}

uint64_t psx_devices_service_to_now() {
    if (psx_in_device_service) return psx_cycle_count;
    ++g_psx_services_run;
    const uint64_t target = psx_cycle_count;
    if (g_plp_cycle_diag) plp_note_service(target, s_devices_synced_cycle);
    psx_in_device_service = 1;
    g_psx_cyc_unusual = INT32_MAX;  // what psx_cyc_unusual_update gives during a service
    if (s_devices_synced_cycle < target) {
        // Rewind and let the devices replay the elapsed time in order.
        psx_cycle_count = s_devices_synced_cycle;
        // Events already due at the synced cycle go out before the distance to the next one is
        // asked for.
        irq_service_scheduled_events();
        while (psx_cycle_count < target) {
            uint64_t left = target - psx_cycle_count;
            uint32_t rest = left > PSX_EVENT_NONE ? PSX_EVENT_NONE : (uint32_t)left;
            uint32_t m = next_device_event();
            uint32_t n = m < rest ? m : rest;
            // With 25 cycles left and an event in 10, the replay steps 9 and then 1, and asks
            // again with 15 left. With only 6 left the event is out of reach, so one full step of
            // 6 ends the replay.
            if (n == 1 || rest < m) {
                step_devices(n, true);
            } else {
                step_devices(n - 1, false);
                step_devices(1, true);
            }
        }
        s_devices_synced_cycle = target;
    }
    uint32_t m = next_device_event();
    psx_in_device_service = 0;
    psx_cyc_unusual_update();
    store_deadline(m);

    // The next due time counts from target, so a long gap gives one check and not a series: due at
    // 0x20000 but reached at 0x50000, it runs once and is next due at 0x60000.
    if (target >= s_next_watchdog) {
        s_next_watchdog = target + PSX_WATCHDOG_PERIOD;
        g_psx_diag.watchdog_check();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + PSX_PC_SAMPLE_PERIOD;
        g_psx_diag.pc_sample();
    }
    return psx_cycle_count;
}

void psx_devices_mmio_sync() {
    const uint64_t mark = g_psx_load_wait_mark;
    // Read before the flush, which may itself run a service; if the count has moved by the test
    // below, the deadline is fresh.
    const uint64_t services = mark != PSX_NO_LOAD_WAIT ? mark : g_psx_services_run;
    g_psx_load_wait_mark = PSX_NO_LOAD_WAIT;
    // Pending charges must be on the clock before the comparison, or devices that lag by a batch
    // of 20 cycles would look up to date.
    psx_cyc_batch_flush();
    if (s_devices_synced_cycle == psx_cycle_count) {
        // A service that the fold, or the wait states of the load making this
        // access, ran has just set the deadline for this very state; asking
        // the devices again would give the same answer.
        if (g_psx_services_run == services) renew_deadline();
        return;
    }
    if (!psx_in_device_service) psx_devices_service_to_now();
}

// Conservative stepping: every cycle is a step of its own, so devices see each
// charge cycle-exact. A device step that charges cycles itself only adds them to
// the clock, as during a normal service.
static void step_conservative(uint32_t n) {
    psx_in_device_service = 1;
    psx_cyc_unusual_update();
    interrupts_service_scheduled_events();
    // The flag is tested again before each single step, since a step may change it. If it stays
    // on, n = 5 gives four steps here and the fifth below.
    while (g_event_step_conservative && n > 1) {
        step_devices(1, true);
        n--;
    }
    // Once the flag is off, the remaining cycles go in chunks that end on a VBlank: 100 cycles
    // with one 30 away become 30 and 70.
    if (!g_event_step_conservative) {
        uint32_t v = interrupts_cycles_to_vblank();
        while (v > 0 && v < n) {
            step_devices(v, true);
            n -= v;
            v = interrupts_cycles_to_vblank();
        }
    }
    step_devices(n, true);
    psx_in_device_service = 0;
    psx_cyc_unusual_update();
    // A deadline of 0 has already passed, so after a return to lazy stepping the first fold runs a
    // service and gets a real one.
    psx_next_service_cycle = 0;
    s_devices_synced_cycle = psx_cycle_count;
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        // No device moves during a load/store replay; only a cycle replay keeps time.
        if (s_cycle_replay_active) psx_cycle_count += n;
        return;
    }
    // A zero charge must not reach step_conservative, which would run the device routines for it.
    if (n == 0) return;
    if (!g_event_step_conservative || psx_in_device_service) {
        psx_cycle_count += n;
        if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
        return;
    }
    step_conservative(n);
}

void psx_cyc_charge_general(uint32_t n) {
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles(n);
        return;
    }
    // Charges made by a device step go straight to the clock, past the batch and the local
    // counter.
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    if (uint32_t* acc = g_psx_cyc_local_acc) {
        uint32_t old = *acc;
        uint32_t sum = old + n;
        // The first test catches a wrapped sum, the second caps the counter. At 0x0FFFFFFF a
        // charge of 1 folds the old value and restarts the counter at 1.
        if (sum >= old && sum <= 0x0FFFFFFFu) {
            *acc = sum;
            return;
        }
        *acc = 0;
        // The counter is unhooked while its old value is folded. g_psx_cyc_unusual depends on this
        // pointer, hence the update on both sides.
        g_psx_cyc_local_acc = nullptr;
        psx_cyc_unusual_update();
        psx_advance_cycles(old);
        g_psx_cyc_local_acc = acc;
        psx_cyc_unusual_update();
        *acc = n;
        return;
    }
    if (g_psx_cyc_bb_defer > 0) {
        uint32_t b = g_psx_cyc_batch;
        uint32_t v = b + n;
        // On a carry, psx_advance_cycles folds the full batch first and then n, so no cycles are
        // lost.
        if (v < b)
            psx_advance_cycles(n);
        else
            g_psx_cyc_batch = v;
        return;
    }
    psx_cyc_charge_bounded(n);
}

void psx_event_step_conservative_env_init() {
    int cache = -1;
    g_event_step_conservative = psx_env_flag(&cache, "PSX_EVENT_STEP_CONSERVATIVE", PSX_ENV_ON_WHEN_1);
    psx_cyc_unusual_update();
}

int psx_cycle_replay_begin(uint64_t start) {
    // A nested begin is refused because it would overwrite the saved live clock.
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = start;
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end() {
    uint64_t end = psx_cycle_count;
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return end;
}

// Throws unfolded charges away instead of folding them, because they belong to the clock being
// replaced. The zero deadline makes the next ordinary fold run a service.
static void drop_pending_charges() {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_cyc_unusual_update();
    g_psx_load_wait_mark = PSX_NO_LOAD_WAIT;
}

void psx_cycles_reset_for_boot() {
    drop_pending_charges();
    psx_cycle_count = 0;
    s_devices_synced_cycle = 0;
    s_restored_at = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
}

void psx_cycles_resync_after_restore(CPUState* ctx) {
    drop_pending_charges();
    s_restored_at = psx_cycle_count;
    psx_idle_forget_after_restore();
    // The devices count as stepped up to the restored clock, so the jump in time is not replayed
    // to them.
    s_devices_synced_cycle = psx_cycle_count;
    if (ctx) {
        // Both ready times are absolute cycles, so they are set to the restored clock, which
        // leaves nothing to wait for.
        ctx->muldiv_ready_cycle = psx_cycle_count;
        ctx->gte_ready_cycle = psx_cycle_count;
        for (uint8_t& s : ctx->ld_stall) s = 0;
        ctx->ld_timed_reg = 0;
        ctx->ld_last_reg = PSX_LD_NO_REG;
        ctx->ld_pending_reg = PSX_LD_NO_REG;
        ctx->ld_pending_lat = 0;
    }
    g_psx_exec_port.resync_after_restore();
}

uint64_t psx_cycles_restored_at() { return s_restored_at; }

// Runs the hook at once and leaves its schedule alone.
void psx_cycles_watchdog_fire() { g_psx_diag.watchdog_check(); }
void psx_cycles_pc_sample_fire() { g_psx_diag.pc_sample(); }
