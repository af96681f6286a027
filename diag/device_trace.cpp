/*
 * Keeps a ring of device events and turns it into JSON for the debug commands. Events pass through
 * device_trace_note, which drops them unless the trace is armed, by the environment or by a
 * control request. The dump copies the newest records out of the ring first and then filters the
 * copy by cycle and source. Both reply builders return bare JSON members without the outer braces,
 * which the caller has to add.
 */
#include "diag/device_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/frame_counters.h"
#include "core/trace_ring.h"
#include "diag/machine_probe.h"
#include "diag/trace_hooks.h"
#include "platform/psx_env.h"

static int s_armed = 0;
static TraceRing<DeviceTraceEntry, k_device_trace_size> s_ring;

// Any nonzero value is stored as 1. The ring is left alone, so records from an earlier armed
// period stay in it.
void device_trace_arm(int on) { s_armed = on ? 1 : 0; }

void device_trace_reset() { trace_ring_clear(s_ring); }

int device_trace_is_armed() { return s_armed; }
uint64_t device_trace_total() { return trace_ring_total(s_ring); }

// The source number is the index into the table, so the order of the names must not change; a
// number past the end gives "?".
const char* device_source_str(uint32_t source) {
    static const char* const k_names[] = {"vblank", "gpu",    "cdrom", "dma",  "timer0", "timer1",
                                          "timer2", "sio0",   "sio1",  "spu",  "pio"};
    return source < sizeof k_names / sizeof k_names[0] ? k_names[source] : "?";
}

void device_trace_note(uint32_t source, uint32_t detail) {
    if (!s_armed) return;
    // Read before the push, which raises the total, so that the first record gets number 0.
    const uint64_t seq = trace_ring_total(s_ring);
    DeviceTraceEntry& e = trace_ring_push(s_ring);
    e.seq = seq;
    e.cycle = diag_cycle_count();
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.source = source;
    e.detail = detail;
}

// The result is the number of records actually copied, which can be less than count.
uint32_t device_trace_get(DeviceTraceEntry* out, uint32_t count) {
    if (!out) return 0;
    return trace_ring_copy_last(s_ring, out, count);
}

// Either variable is enough to arm the trace. With neither set the present state is kept and
// returned, so this never disarms.
int device_trace_arm_from_environment() {
    if (psx_env_rule_eval(psx_env_get("PSX_PARITY_TRACE"), PSX_ENV_ON_WHEN_SET) ||
        psx_env_rule_eval(psx_env_get("PSX_DEVTRACE"), PSX_ENV_ON_WHEN_SET)) {
        device_trace_arm(1);
        std::fputs("vandrel: device-event trace ARMED\n", stdout);
        std::fflush(stdout);
    }
    return s_armed;
}

std::string device_trace_ctl_reply(int64_t reset, int64_t arm) {
    if (reset != 0) device_trace_reset();
    // Other values, such as the caller's default of -1, keep the present state.
    if (arm == 0 || arm == 1) device_trace_arm(static_cast<int>(arm));
    char text[96];
    std::snprintf(text, sizeof text, "\"armed\":%d,\"total\":%llu", s_armed, static_cast<unsigned long long>(trace_ring_total(s_ring)));
    return text;
}

// The reply stops growing past this many characters.
static constexpr size_t k_dump_reply_limit = 12582656;

int device_trace_dump_reply(std::string* out, int64_t count, uint64_t cyc_lo, uint64_t cyc_hi, int64_t src) {
    // Clamped before the allocation, so that the buffer has at least one record and at most a full
    // ring.
    if (count < 1) count = 1;
    if (count > k_device_trace_size) count = k_device_trace_size;
    std::unique_ptr<DeviceTraceEntry[]> records(new (std::nothrow) DeviceTraceEntry[static_cast<size_t>(count)]);
    if (!records) return 0;
    uint32_t fetched = device_trace_get(records.get(), static_cast<uint32_t>(count));
    char line[256];
    std::snprintf(line, sizeof line, "\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[",
                  static_cast<unsigned long long>(trace_ring_total(s_ring)), s_armed, fetched);
    *out = line;
    uint32_t emitted = 0;
    // The limit is tested before a record is added, so the text may pass it by one record, which
    // is then still complete.
    for (uint32_t i = 0; i < fetched && out->size() <= k_dump_reply_limit; ++i) {
        const DeviceTraceEntry& e = records[i];
        // The window includes cyc_lo and excludes cyc_hi. As the filters run after the fetch,
        // count limits the records searched: 100 fetched with 3 matching gives "count" 100 and
        // "emitted" 3.
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi) continue;
        if (src >= 0 && e.source != static_cast<uint64_t>(src)) continue;
        int n = std::snprintf(line, sizeof line,
                              "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                              emitted ? "," : "", static_cast<unsigned long long>(e.seq),
                              static_cast<unsigned long long>(e.cycle), e.frame, e.source,
                              device_source_str(e.source), e.detail);
        // The return value can serve as the length because the longest record, about 130
        // characters, fits into line.
        out->append(line, static_cast<size_t>(n));
        ++emitted;
    }
    // Comes after the list because the number is known only once the loop has ended.
    std::snprintf(line, sizeof line, "],\"emitted\":%u", emitted);
    *out += line;
    return 1;
}

