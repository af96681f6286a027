// Addresses the dispatcher met that nothing could run: a ring of the last
// 65,536 and a table of the distinct physical addresses.
#include <cstring>

#include "core/frame_counters.h"
#include "core/trace_ring.h"
#include "diag/crash_trace.h"
#include "diag/debug_server.h"

static constexpr uint32_t k_ring_size = 65536;
static constexpr uint32_t k_unique_size = 1024;

struct UniqueSlot {
    uint32_t phys;  // 0 = empty
    uint64_t count;
};

static TraceRing<UnknownDispatchRecord, k_ring_size> s_unknown_ring;
static UniqueSlot s_unknown_unique[k_unique_size];
static uint32_t s_unknown_unique_count = 0;

static void count_unique(uint32_t phys) {
    uint32_t slot = (phys >> 2) & (k_unique_size - 1);
    for (uint32_t probe = 0; probe < k_unique_size; ++probe, slot = (slot + 1) & (k_unique_size - 1)) {
        UniqueSlot& u = s_unknown_unique[slot];
        if (u.phys == phys) {
            ++u.count;
            return;
        }
        if (u.phys == 0) {
            u.phys = phys;
            u.count = 1;
            ++s_unknown_unique_count;
            return;
        }
    }
}

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    const uint64_t seq = trace_ring_total(s_unknown_ring);
    trace_ring_put(s_unknown_ring, {seq, addr, phys, ra, a0, a1, static_cast<uint32_t>(s_frame_count)});
    count_unique(phys);
}

int crash_trace_unknown_take_largest(uint32_t* phys, uint64_t* count) {
    UniqueSlot* best = nullptr;
    for (UniqueSlot& u : s_unknown_unique)
        if (u.count > 0 && (!best || u.count > best->count)) best = &u;
    if (!best) return 0;
    *phys = best->phys;
    *count = best->count;
    best->count = 0;
    return 1;
}

void crash_trace_unknown_rebuild() {
    std::memset(s_unknown_unique, 0, sizeof s_unknown_unique);
    s_unknown_unique_count = 0;
    const uint64_t total = trace_ring_total(s_unknown_ring), held = trace_ring_held(s_unknown_ring);
    for (uint64_t s = total - held; s < total; ++s) count_unique(trace_ring_at(s_unknown_ring, s)->phys);
}

void crash_trace_unknown_reset() {
    trace_ring_wipe(s_unknown_ring);  // the crash report reads the slots themselves
    std::memset(s_unknown_unique, 0, sizeof s_unknown_unique);
    s_unknown_unique_count = 0;
}

UnknownDispatchRecord* crash_trace_unknown_get(UnknownDispatchRecord* out, uint64_t seq) {
    // The crash report reads here from its signal handler: a ring that never
    // recorded is read as the zeroes it held, without mapping its slots.
    *out = trace_ring_is_armed(s_unknown_ring) ? trace_ring_slots(s_unknown_ring)[seq & (k_ring_size - 1)]
                                               : UnknownDispatchRecord{};
    return out;
}

uint64_t crash_trace_unknown_seq_get() { return trace_ring_total(s_unknown_ring); }
uint32_t crash_trace_unknown_unique_count() { return s_unknown_unique_count; }

uint64_t crash_trace_unknown_unique_hits(uint32_t phys) {
    for (const UniqueSlot& u : s_unknown_unique)
        if (u.phys == phys && phys != 0) return u.count;
    return 0;
}

// Nothing writes the dispatch-address ring in this build.
uint64_t crash_trace_dispatch_seq_get() { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }

// The crash report asks for it from signal handlers: a plain copy.
size_t ce_profile_json(char* buffer, size_t size) {
    static const char k_profile[] =
        "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
        "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";
    if (!buffer || size < sizeof k_profile) return 0;
    std::memcpy(buffer, k_profile, sizeof k_profile);
    return sizeof k_profile - 1;
}
