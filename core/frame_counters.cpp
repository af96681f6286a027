/*
 * Defines the shared counters and tags, and reads two guest registers through debug_cpu_ptr,
 * giving 0 while that pointer is null.
 */
#include "core/frame_counters.h"

#include "core/cpu_state.h"

uint64_t s_frame_count = 0;
uint32_t g_debug_current_func_addr = 0;
uint64_t g_dispatch_static_hits = 0;
uint32_t g_debug_last_store_pc = 0;
CPUState* debug_cpu_ptr = nullptr;
int32_t g_ram_read_watch_active = 0;
int32_t g_exec_phase = 0;

uint32_t debug_guest_ra() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }
