/*
 * Builds one constant table that maps the core's diagnostic slots to functions of the debug
 * server, the trace rings and the crash trace, then hands its address to the core and registers
 * the fatal stop handler. Control later runs the other way: the core calls through the table, so
 * it needs no link to the diagnostics themselves.
 */
#include "diag/diag_hooks_install.h"

#include "core/diag_hooks.h"
#include "core/fatal_halt.h"
#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/reg_snapshot_trace.h"
#include "diag/starvation_ring.h"
#include "diag/trace_hooks.h"

void diag_hooks_install() {
    // Static storage keeps the table alive after this function returns, so the address passed on
    // stays valid, and a repeated call passes the same one. The initializers must follow the order
    // in which PsxDiagHooks declares its members, or the C++ compiler rejects them; a member left
    // out gets its default value without an error.
    static const PsxDiagHooks k_hooks = {.trace_dispatch = debug_server_trace_dispatch,
                                         .trace_ram_read_watch = debug_server_trace_ram_read_watch,
                                         .trace_write_check = debug_server_trace_write_check,
                                         .trace_mmio_read = debug_server_trace_mmio_read,
                                         .trace_mmio_write = debug_server_trace_mmio_write,
                                         .log_thread_event = debug_server_log_thread_event,
                                         .log_restore_event = debug_server_log_restore_event,
                                         .unknown_dispatch_record = psx_unknown_dispatch_record,
                                         .poll = debug_server_poll,
                                         .wait_if_paused = debug_server_wait_if_paused,
                                         .watchdog_check = starvation_watchdog_check,
                                         .pc_sample = starvation_ring_pc_sample,
                                         .event_ring_record = event_ring_record,
                                         .event_ring_record_aux = event_ring_record_aux,
                                         .device_trace_note = device_trace_note,
                                         .parity_trace_is_armed = parity_trace_is_armed,
                                         .parity_trace_record = parity_trace_record,
                                         .parity_trace_note_write = parity_trace_note_write,
                                         .dispatch_seq = crash_trace_dispatch_seq_get,
                                         .dispatch_ring = crash_trace_dispatch_ring_get,
                                         .crash_dump = psx_crash_trace_dump,
                                         .trace_pc = debug_server_trace_pc,
                                         .log_call_entry = debug_server_log_call_entry_cpu};
    psx_diag_hooks_install(&k_hooks);
    // The fatal stop handler is registered on its own, apart from the crash_dump slot of the
    // table.
    psx_fatal_halt_set_handler(crash_trace_fatal_halt);
}
