// The frame counter and the execution phase, with the few "who did it" words
// that the bus, the dispatcher, the devices and the diagnostics all read. They
// live at the bottom so that a module that only counts frames or tags a record
// does not see the debug server.
#pragma once
#include <cstdint>

struct CPUState;

extern uint64_t s_frame_count;               // host frames, one per VBlank
extern uint32_t g_debug_current_func_addr;   // key of the last BIOS table row dispatched
extern uint64_t g_dispatch_static_hits;
extern uint32_t g_debug_last_store_pc;       // guest PC of the last store of generated code
extern CPUState* debug_cpu_ptr;              // the registered CPU context, or null
extern int32_t g_ram_read_watch_active;      // the bus reports watched RAM word reads
// Execution phase seen by the profiler: 1 interpreter, 2 native overlay code,
// 3 compiled code, 4 GPU command processing.
extern int32_t g_exec_phase;

// r31 and r29 of the registered CPU context; 0 when none is registered.
uint32_t debug_guest_ra();
uint32_t debug_guest_sp();
