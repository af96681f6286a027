/*
 * Gives the shared execution state its storage and idle starting values; the small functions read
 * or clear two of the flags.
 */
#include "core/run_state.h"

jmp_buf g_scheduler_jmpbuf;
SchedEscape g_sched_escape = {};
int g_sched_top_level_resume = 0;

int psx_scheduler_top_level_resume_active() { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear() { g_sched_top_level_resume = 0; }

int32_t g_psx_dispatch_depth = 0;
int32_t g_call_unit_depth = 0;
// The RAM store fast path ORs this pointer into its slow test, so null leaves direct stores open.
void (*g_overlay_flush_pending_cycles)() = nullptr;

uint32_t g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_psx_bail_anomaly = 0;

int32_t g_dirty_interp_active = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;
int32_t g_precise_mode = 0;

int32_t g_fntrace_game_started = 0;
int fntrace_is_game_started() { return g_fntrace_game_started; }
