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
// The CPU record whose load-delay state is known quiet while charges are
// plain (psx_cyc_charge_plain), or null. Quiet: every ld_stall count of
// registers 0-31 is 0, the no-register slot holds the low byte of
// ld_pending_lat and ld_last_reg is "none". A step with nothing pending would
// then only write back what is already there, so it just charges. The claim
// only counts while ld_pending_reg is "none": code that makes a register
// pending (MFC0, MFC2, CFC2) may leave it, since the step that commits that
// register takes the full path and learns anew. Every other writer of the
// load-delay members forgets it (psx_ld_quiet_forget, or psx_ld_state_forget
// when it may also raise a count unseen), and so do every return from code
// that keeps its own copy of the step (overlay libraries), the outermost exit
// of a generated function and a charge state turning unusual.
extern CPUState* g_psx_ld_quiet;
inline void psx_ld_quiet_forget() { g_psx_ld_quiet = nullptr; }
// Registers of g_psx_ld_counts_ctx whose count may be nonzero (bit i for
// register i; a set bit may be stale, a clear one never is): the step learns
// "quiet" from it by reading only the bytes of the set bits. (Reading all 32
// counts as words right after the step's byte stores to them would stall on
// the stores.) Steps and loads keep it; a writer that does not forgets it
// along with the quiet claim.
extern uint32_t g_psx_ld_counts_nz;
extern CPUState* g_psx_ld_counts_ctx;
inline void psx_ld_state_forget() {
    g_psx_ld_quiet = nullptr;
    g_psx_ld_counts_ctx = nullptr;
}
// Aborts with a report when a claim about ctx (quiet, or which counts may be
// nonzero) is false; built in with VANDREL_CHECK_LD_QUIET, where every step
// asks.
void psx_ld_quiet_verify(const CPUState* ctx);
#ifdef VANDREL_CHECK_LD_QUIET
#define PSX_LD_QUIET_VERIFY(ctx) psx_ld_quiet_verify(ctx)
#else
#define PSX_LD_QUIET_VERIFY(ctx) ((void)0)
#endif
// INT32_MAX while any of replay, conservative stepping, device service or a
// local counter is on, else 0: a charge is one add to the batch exactly when
// g_psx_cyc_bb_defer is greater. Whoever changes one of the four calls
// psx_cyc_unusual_update afterwards.
extern int32_t g_psx_cyc_unusual;
inline void psx_cyc_unusual_update() {
    const bool on = (g_ls_replay_active | g_event_step_conservative | psx_in_device_service) != 0 ||
                    g_psx_cyc_local_acc != nullptr;
    g_psx_cyc_unusual = on ? INT32_MAX : 0;
    if (on) g_psx_ld_quiet = nullptr;  // the quiet claim holds only with plain charges
}
// Post-load diagnostics: while g_plp_cycle_diag is set every service is counted.
extern int32_t g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;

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

// The cycle up to which every device has been stepped (diagnostics, tests).
uint64_t psx_devices_synced_cycle();

void psx_cycles_watchdog_fire();
void psx_cycles_pc_sample_fire();

// Out-of-line half of psx_cyc_charge (core/psx_inline.h): everything but a plain
// add to the unbounded batch inside a generated function.
void psx_cyc_charge_general(uint32_t n);
