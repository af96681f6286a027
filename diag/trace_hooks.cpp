#include "diag/trace_hooks.h"

// The parity trace is not part of this build: it never arms.
int parity_trace_is_armed() { return 0; }
void parity_trace_record(int, uint32_t, uint32_t, uint32_t, uint32_t, ParityWordReader, void*) {}
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
