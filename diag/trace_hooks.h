// Parity, device and event trace rings fed by the processor side (through the
// core's report slots, core/diag_hooks.h, which also names the ring kinds).
#pragma once
#include <cstdint>

#include "core/diag_hooks.h"

int parity_trace_is_armed();
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t aux,
                         ParityWordReader reader, void* reader_ctx);
void parity_trace_note_write(uint32_t address, uint32_t width, uint32_t pc);
void device_trace_note(uint32_t source, uint32_t detail);

void event_ring_record_aux(int kind, uint32_t detail, uint32_t aux);
void event_ring_record(int kind, uint32_t detail);
