// Trace of every interrupt request a device raises, with guest cycle and host
// frame, for comparing interrupt timing between runs. Off unless armed; armed,
// it keeps the last 1,048,576 requests. Recording is device_trace_note
// (diag/trace_hooks.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct DeviceTraceEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;  // interrupt line
    uint32_t detail;
};

constexpr uint32_t k_device_trace_size = 1u << 20;

void device_trace_arm(int on);
void device_trace_reset();  // empties the ring; the armed state stays
int device_trace_is_armed();
uint64_t device_trace_total();
const char* device_source_str(uint32_t source);
// Copies the newest min(total, ring size, count) records into out, oldest
// first; returns how many (0 for a null out or a zero count).
uint32_t device_trace_get(DeviceTraceEntry* out, uint32_t count);

// Arms the trace when PSX_PARITY_TRACE or PSX_DEVTRACE is set, not empty and
// does not begin with "0", and says so on standard output. Returns the armed state.
int device_trace_arm_from_environment();

// Reply members of the trace's control query after "id" and "ok": a reset
// that is not 0 empties the ring, then arm 0 disarms, 1 arms, anything else
// leaves it; answers "armed" and "total" after both.
std::string device_trace_ctl_reply(int64_t reset, int64_t arm);
// Reply members of the trace's dump query after "id" and "ok": "total",
// "armed", "count" (records fetched, count clamped to 1..1,048,576), "events"
// (oldest first, those with cyc_lo <= cycle < cyc_hi and, when src >= 0, that
// source) and "emitted". Returns 0 when the records could not be had.
int device_trace_dump_reply(std::string* out, int64_t count, uint64_t cyc_lo, uint64_t cyc_hi, int64_t src);
