#include "core/state_hooks.h"

#include "core/hook_slot.h"

namespace {

int off() { return 0; }
void no_poll(CPUState*, uint32_t) {}
void no_capture(CPUState*) {}
int no_recover(CPUState*, uint32_t*) { return 0; }
uint32_t zero() { return 0; }

// Filled by position, so the entries must follow the struct's member order; slots of the same
// signature could be swapped without a compile error.
const PsxStateHooks k_none = {off, off, no_poll, no_poll, no_poll, no_capture, no_recover, zero, off, zero, off};

}  // namespace

PsxStateHooks g_psx_state = k_none;

void psx_state_hooks_install(const PsxStateHooks* hooks) {
    PsxStateHooks& g = g_psx_state;
    // Drops an earlier install's callbacks first, so hooks must not point at g_psx_state itself.
    g = k_none;
    if (!hooks) return;
    psx_hook_take(g.netplay_active, hooks->netplay_active);
    psx_hook_take(g.selfcheck_enabled, hooks->selfcheck_enabled);
    psx_hook_take(g.netplay_poll_snap, hooks->netplay_poll_snap);
    psx_hook_take(g.selfcheck_poll, hooks->selfcheck_poll);
    psx_hook_take(g.rewind_poll, hooks->rewind_poll);
    psx_hook_take(g.boot_state_capture, hooks->boot_state_capture);
    psx_hook_take(g.netplay_rb_recover_null_pc, hooks->netplay_rb_recover_null_pc);
    psx_hook_take(g.netplay_rb_sticky_bb_pc, hooks->netplay_rb_sticky_bb_pc);
    psx_hook_take(g.netplay_cd_bisect_active, hooks->netplay_cd_bisect_active);
    psx_hook_take(g.netplay_sim_tick, hooks->netplay_sim_tick);
    psx_hook_take(g.netplay_is_resimulating, hooks->netplay_is_resimulating);
}
