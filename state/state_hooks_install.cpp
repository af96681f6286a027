/*
 * Hands the core a table of this layer's functions, so the processor side can reach the netplay,
 * self-check, rewind and boot-state code through pointers instead of calling it by name.
 */
#include "core/state_hooks.h"
#include "state/state_hooks.h"

void state_hooks_install() {
    // Static storage keeps the table's address valid after this function returns, whoever still
    // holds it.
    static const PsxStateHooks k_hooks = {.netplay_active = psx_netplay_active,
                                          .selfcheck_enabled = psx_selfcheck_enabled,
                                          .netplay_poll_snap = psx_netplay_poll_snap,
                                          .selfcheck_poll = psx_selfcheck_poll,
                                          .rewind_poll = psx_rewind_poll,
                                          .boot_state_capture = boot_state_trigger_capture,
                                          .netplay_rb_recover_null_pc = psx_netplay_rb_recover_null_pc,
                                          .netplay_rb_sticky_bb_pc = psx_netplay_rb_sticky_bb_pc,
                                          .netplay_cd_bisect_active = psx_netplay_cd_bisect_active,
                                          .netplay_sim_tick = psx_netplay_sim_tick,
                                          .netplay_is_resimulating = psx_netplay_is_resimulating};
    psx_state_hooks_install(&k_hooks);
}
