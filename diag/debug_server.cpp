#include "diag/debug_server.h"

#include "exec/cpu_state.h"

uint64_t s_frame_count = 0;
uint32_t g_debug_current_func_addr = 0;
uint64_t g_dispatch_static_hits = 0;
uint32_t g_debug_last_store_pc = 0;
CPUState* debug_cpu_ptr = nullptr;
int32_t g_ram_read_watch_active = 0;
int32_t g_exec_phase = 0;

uint32_t debug_guest_ra() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

// The server is never started in this build: the emulation-side hooks return at once.
void debug_server_poll() {}
int debug_server_listening_port() { return 0; }
void debug_server_wait_if_paused() {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_trace_write_check(uint32_t, uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
