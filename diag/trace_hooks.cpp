#include "diag/trace_hooks.h"

// The trace rings are not armed in this build.
int parity_trace_is_armed() { return 0; }
void parity_trace_record(int, uint32_t, uint32_t, uint32_t, uint32_t, ParityWordReader, void*) {}
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
void device_trace_note(uint32_t, uint32_t) {}
void event_ring_record_aux(int, uint32_t, uint32_t) {}
void event_ring_record(int, uint32_t) {}
