/*
 * Keeps the guest CPU pointer and the FMV-quiet flag behind small accessors, and hands write and
 * MMIO reports straight on to the trace modules.
 */
#include "diag/debug_server.h"

#include <cstdlib>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "diag/debug_server_internal.h"
#include "diag/mmio_trace.h"
#include "diag/write_trace.h"
#include "platform/psx_env.h"

static CPUState* s_cpu = nullptr;
static int s_fmv_quiet = 0;

void debug_server_set_cpu(CPUState* cpu) {
    // Set together with debug_cpu_ptr, so the accessor and the global name the same context.
    s_cpu = cpu;
    debug_cpu_ptr = cpu;
}

CPUState* debug_server_cpu() { return s_cpu; }

// PSX_DEBUG_FMV_QUIET starting with "0" keeps the flag off; read once.
void debug_server_set_fmv_quiet(int on) {
    // -1 means the variable has not been read yet.
    static int s_allowed = -1;
    if (s_allowed < 0) {
        const char* env = psx_env_get("PSX_DEBUG_FMV_QUIET");
        // Unset, empty or "off" gives 1; "0" and "01" give 0.
        s_allowed = !(env && env[0] == '0');
    }
    s_fmv_quiet = on && s_allowed;
}

int debug_server_fmv_quiet() { return s_fmv_quiet; }

// The trace stores these hooks would feed are not kept: the hooks return at once.
void debug_server_wait_if_paused() {}
void debug_server_trace_dispatch(uint32_t) {}

// Nothing is filtered here: a call whose old_value equals new_value still reaches
// write_trace_record.
void debug_server_trace_write_check(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width) {
    write_trace_record(address, old_value, new_value, width);
}
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width) {
    mmio_trace_read(address, value, width);
}
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
    mmio_trace_write(address, value, width);
}
