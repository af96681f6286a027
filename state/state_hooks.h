// Machine-state check points that the processor side calls, through the
// core's slots (core/state_hooks.h) that state_hooks_install fills.
#pragma once
#include <cstdint>

struct CPUState;

void state_hooks_install();

void boot_state_trigger_capture(CPUState* ctx);
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* pc_out);
void psx_selfcheck_poll(CPUState* ctx, uint32_t pc);
int psx_selfcheck_enabled();
int psx_netplay_active();
// Resume address held for a rollback (0 = none).
uint32_t psx_netplay_rb_sticky_bb_pc();
void psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);
void psx_rewind_poll(CPUState* ctx, uint32_t pc);
// CD-ROM command logging for netplay comparison, the simulation tick and
// re-simulation: all 0 while netplay is a stub.
int psx_netplay_cd_bisect_active();
uint32_t psx_netplay_sim_tick();
int psx_netplay_is_resimulating();
