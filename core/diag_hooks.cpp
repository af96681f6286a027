#include "core/diag_hooks.h"

#include "core/hook_slot.h"
#include "core/ram_watch.h"

namespace {

void none1(uint32_t) {}
void none2(uint32_t, uint32_t) {}
void none3(uint32_t, uint32_t, uint32_t) {}
void none4(uint32_t, uint32_t, uint32_t, uint32_t) {}
void none5(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void no_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void diag_hook_nothing() {}
void no_event(int, uint32_t) {}
void no_event_aux(int, uint32_t, uint32_t) {}
int diag_hook_never() { return 0; }
void no_parity(int, uint32_t, uint32_t, uint32_t, uint32_t, ParityWordReader, void*) {}
uint64_t diag_hook_seq_zero() { return 0; }
uint32_t ring_zero(uint32_t) { return 0; }
void no_dump(const char*, const void*) {}
void no_pc(CPUState*, uint32_t) {}
void no_call(CPUState*, uint32_t, uint32_t) {}
void no_pcm(uint32_t, const int16_t*, int32_t) {}

// Filled by position, so the entries must follow the member order of PsxDiagHooks. A member added
// at the end without an entry here would take its nullptr default and break the rule that no slot
// is null.
const PsxDiagHooks k_none = {none1,    none2,   none4,        none3,           none3,        no_thread_event,
                             none3,    none5,   diag_hook_nothing,      diag_hook_nothing,         diag_hook_nothing,      diag_hook_nothing,
                             no_event, no_event_aux, none2,   diag_hook_never,           no_parity,    none3,
                             diag_hook_seq_zero, ring_zero, no_dump,    no_pc,           no_call};
const PsxAudioTraceHooks k_no_audio = {none3, no_pcm};

}  // namespace

PsxDiagHooks g_psx_diag = k_none;
uint8_t g_psx_trace_writes = 0;

// Changes the gate byte and the RAM watch together. Setting g_psx_trace_writes directly would
// leave the watch as it was. Any nonzero argument is stored as 1.
void psx_trace_writes_set(int on) {
    g_psx_trace_writes = on ? 1 : 0;
    psx_ram_watch_all(PSX_RAM_WATCH_ALL_WRITE_TRACE, on);
}
uint8_t g_psx_trace_mmio = 0;
uint8_t g_psx_trace_pcs = 0;
PsxAudioTraceHooks g_psx_audio_trace = k_no_audio;

void psx_diag_hooks_install(const PsxDiagHooks* hooks) {
    PsxDiagHooks& g = g_psx_diag;
    // Drops the hooks of an earlier install: after one table with poll and a second with only
    // crash_dump, poll is diag_hook_nothing again. hooks must not point at g_psx_diag itself,
    // since this would overwrite it before it is read.
    g = k_none;
    if (!hooks) return;
    psx_hook_take(g.trace_dispatch, hooks->trace_dispatch);
    psx_hook_take(g.trace_ram_read_watch, hooks->trace_ram_read_watch);
    psx_hook_take(g.trace_pc, hooks->trace_pc);
    psx_hook_take(g.log_call_entry, hooks->log_call_entry);
    psx_hook_take(g.trace_write_check, hooks->trace_write_check);
    psx_hook_take(g.trace_mmio_read, hooks->trace_mmio_read);
    psx_hook_take(g.trace_mmio_write, hooks->trace_mmio_write);
    psx_hook_take(g.log_thread_event, hooks->log_thread_event);
    psx_hook_take(g.log_restore_event, hooks->log_restore_event);
    psx_hook_take(g.unknown_dispatch_record, hooks->unknown_dispatch_record);
    psx_hook_take(g.poll, hooks->poll);
    psx_hook_take(g.wait_if_paused, hooks->wait_if_paused);
    psx_hook_take(g.watchdog_check, hooks->watchdog_check);
    psx_hook_take(g.pc_sample, hooks->pc_sample);
    psx_hook_take(g.event_ring_record, hooks->event_ring_record);
    psx_hook_take(g.event_ring_record_aux, hooks->event_ring_record_aux);
    psx_hook_take(g.device_trace_note, hooks->device_trace_note);
    psx_hook_take(g.parity_trace_is_armed, hooks->parity_trace_is_armed);
    psx_hook_take(g.parity_trace_record, hooks->parity_trace_record);
    psx_hook_take(g.parity_trace_note_write, hooks->parity_trace_note_write);
    psx_hook_take(g.dispatch_seq, hooks->dispatch_seq);
    psx_hook_take(g.dispatch_ring, hooks->dispatch_ring);
    psx_hook_take(g.crash_dump, hooks->crash_dump);
}

void psx_audio_trace_hooks_install(const PsxAudioTraceHooks* hooks) {
    // Same reset-then-overlay as above, on a table of its own: the recorder can come and go
    // without disturbing g_psx_diag.
    g_psx_audio_trace = k_no_audio;
    if (!hooks) return;
    psx_hook_take(g_psx_audio_trace.event, hooks->event);
    psx_hook_take(g_psx_audio_trace.pcm, hooks->pcm);
}
