// The guest clock and the device scheduler.
//
// One 64-bit count of CPU cycles at 33,868,800 Hz. Code that runs guest
// instructions charges into a 32-bit batch (and, inside a generated function, a
// registered local counter); folds move those into the clock. Devices are
// stepped lazily: when a fold reaches the deadline, or before an I/O register
// access, the scheduler replays the elapsed time device by device in chunks that
// end exactly on the next device event. The inline charging routines live in
// core/psx_inline.h.
#pragma once
#include <cstdint>

#include "core/cpu_flags.h"

struct CPUState;

extern uint64_t psx_cycle_count;         // the guest clock
extern uint32_t g_psx_cyc_batch;         // charged, not yet folded
extern uint32_t g_psx_cyc_batch_limit;   // bound of the current batch (0 after a fold)
extern uint32_t* g_psx_cyc_local_acc;    // running function's own counter, or null
extern int32_t g_psx_cyc_bb_defer;       // nesting of running generated functions
extern uint64_t psx_next_service_cycle;  // devices must be stepped when the clock gets here
extern int32_t psx_in_device_service;    // nonzero while devices are being stepped
extern int32_t g_event_step_conservative;
// INT32_MAX while any of replay, conservative stepping, device service or a
// local counter is on, else 0: a charge is one add to the batch exactly when
// g_psx_cyc_bb_defer is greater. Whoever changes one of the four calls
// psx_cyc_unusual_update afterwards.
extern int32_t g_psx_cyc_unusual;
inline void psx_cyc_unusual_update() {
    const bool on = (g_ls_replay_active | g_event_step_conservative | psx_in_device_service) != 0 ||
                    g_psx_cyc_local_acc != nullptr;
    g_psx_cyc_unusual = on ? INT32_MAX : 0;
}
// Post-load diagnostics: while g_plp_cycle_diag is set every service is
// counted, and with it each advance the devices are stepped by (count, sum of
// cycles, largest chunk).
extern int32_t g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;
extern uint64_t g_plp_adv_calls, g_plp_adv_sum;
extern uint32_t g_plp_adv_max_chunk;

enum : uint32_t {
    PSX_CPU_HZ = 33868800u,
    PSX_EVENT_NONE = 0xFFFFFFFFu,        // a device query's "no event"
    PSX_SERVICE_HORIZON = 0x4000u,       // the deadline is never further ahead
    PSX_WATCHDOG_PERIOD = 0x10000u,
    PSX_PC_SAMPLE_PERIOD = 0x100000u,
};

// Now as running code sees it: clock + batch + local counter.
uint64_t psx_get_cycle_count();

// Steps every device from the synced cycle to the clock and renews the deadline.
// Returns the clock; does nothing while a service already runs.
uint64_t psx_devices_service_to_now();

// Folds pending charges and brings every device to the current cycle; called
// before every I/O register access.
void psx_devices_mmio_sync();
// Services run so far, and that count as it stood when the load now being made
// began taking its wait states (PSX_NO_LOAD_WAIT outside a load). A service
// those wait states ran has already set the deadline the access would
// otherwise work out again.
extern uint64_t g_psx_services_run;
extern uint64_t g_psx_load_wait_mark;
constexpr uint64_t PSX_NO_LOAD_WAIT = ~uint64_t{0};

// Charge path for load/store replay and conservative stepping.
void psx_advance_cycles_slow(uint32_t n);

// PSX_EVENT_STEP_CONSERVATIVE: on only when the value begins with "1".
void psx_event_step_conservative_env_init();

// Cycle replay for the overlay shadow comparison: only while a load/store replay
// runs. begin returns 1 when it switched to the replay clock; end returns the
// replay clock and puts the live clock back.
int psx_cycle_replay_begin(uint64_t start);
uint64_t psx_cycle_replay_end();

void psx_cycles_reset_for_boot();
// After a machine-state load (the clock itself is restored by the loader); ctx may be null.
void psx_cycles_resync_after_restore(CPUState* ctx);
// The clock as the last machine-state load restored it (0 before any): the
// host audio goes on rendering from there.
uint64_t psx_cycles_restored_at();

// The cycle up to which every device has been stepped (diagnostics, tests).
uint64_t psx_devices_synced_cycle();

void psx_cycles_watchdog_fire();
void psx_cycles_pc_sample_fire();

// Out-of-line half of psx_cyc_charge (core/psx_inline.h): everything but a plain
// add to the unbounded batch inside a generated function.
void psx_cyc_charge_general(uint32_t n);
