// Always-on ring of interrupt and DMA traffic: the last 65,536 moments that
// decide interrupt timing (IRQ raised, gated, delivered; DMA kicked, scheduled,
// done; device events queued and taken). Recording is in diag/trace_hooks.h.
#pragma once
#include <cstddef>
#include <cstdint>

struct EventRingEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;     // guest pc of the last store of generated code
    uint32_t func;   // last function dispatched through the table
    uint32_t ovl;    // native overlay code running, 0 when none
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;    // 1 static code, 2 native overlay, 3 interpreter
    uint8_t detail;
};

constexpr uint32_t k_event_ring_size = 65536;

const char* event_ring_kind_name(uint32_t kind);
const char* event_ring_mode_name(uint32_t mode);
uint64_t event_ring_total();
void event_ring_clear();
// Writes the held entries as a JSON list to path (null = "event_ring.json");
// returns the number written, or -1 when the file cannot be written.
int event_ring_dump_file(const char* path);
// {"total":N,"events":[...]} with the newest n entries (n <= 0 means 256);
// returns the length produced (always less than size; 0 when size is too small).
int event_ring_dump_json(char* buffer, size_t size, int n);
