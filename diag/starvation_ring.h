// Starvation ring: where devices and the scheduler report a suspected
// starvation (a device waiting too long for the guest) and where the watchdog
// samples. This build keeps no entries: every hook returns at once and the
// ring reads as empty.
#pragma once
#include <cstdint>
#include <string>

struct StarvationEntry {
    uint64_t seq;
    uint64_t cyc;  // guest cycle
    uint64_t us;   // host microseconds
    uint32_t func;      // guest function
    uint32_t store_pc;  // pc of the last store
    uint8_t kind;
    uint8_t in_exc;  // inside the guest exception handler
};

void starvation_ring_record(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void starvation_watchdog_heartbeat();
void starvation_watchdog_check();
void starvation_ring_pc_sample();
void starvation_ring_reset();
void starvation_ring_dump();
uint64_t starvation_ring_total();
// 1 and *out when the entry of that sequence is still held, else 0.
int starvation_ring_get(uint64_t seq, StarvationEntry* out);

// Reply members of "starv_ring" after "id" and "ok": "total", "returned" and
// "entries", the newest count (clamped to 1..2048) entries oldest first, only
// those whose kind equals the low 8 bits of kind when kind is not -1.
// Returns 0 when the entries could not be allocated ("oom").
int starvation_ring_reply(std::string* out, int64_t count, int64_t kind);
