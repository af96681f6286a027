// Parity, device and event trace rings fed by the processor side.
#pragma once
#include <cstdint>

typedef uint32_t (*ParityWordReader)(void* ctx, uint32_t address);

int parity_trace_is_armed();
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t aux,
                         ParityWordReader reader, void* reader_ctx);
void parity_trace_note_write(uint32_t address, uint32_t width, uint32_t pc);
void device_trace_note(uint32_t source, uint32_t detail);

enum : int {
    EVENT_RING_IRQ_DELIVER = 1,
    EVENT_RING_IRQ_GATE = 2,
    EVENT_RING_ISTAT_RAISE = 3,
    EVENT_RING_ISTAT_CHANGE = 4,
    EVENT_RING_DMA_KICK = 5,
    EVENT_RING_DMA_DONE = 6,
    EVENT_RING_DMA_SCHED = 8,
    EVENT_RING_ENQ = 9,
    EVENT_RING_DEQ = 10,
};
void event_ring_record_aux(int kind, uint32_t detail, uint32_t aux);
void event_ring_record(int kind, uint32_t detail);
