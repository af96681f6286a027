// Present ring and load-transition ring.
#include "video/present_ring.h"

#include <climits>

#include "core/frame_counters.h"
#include "core/trace_ring.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_config.h"
#include "platform/diag_text.h"

namespace {
TraceRing<PresentRingRecord, k_present_ring_size> s_pres_ring;
TraceRing<LoadTransitionRecord, k_load_transition_ring_size> s_load_transitions;
// Raw flag values from the last appended transition. They start at -1, which matches neither 0 nor
// 1, so the first call with ordinary flags appends a record.
int s_prev_read = -1, s_prev_load = -1, s_prev_turbo = -1;

// Default source for the commit. Counts that are not positive become 0 before the unsigned cast;
// otherwise -1 would turn into 4294967295 and show up in the ring as 65535.
void ws_debug_from_gpu(PresentWsDebug* out) {
    GpuWsDebugInfo w{};
    gpu_ws_get_debug(&w);
    *out = PresentWsDebug{};
    out->nw_offset = ws_nw_offset();
    out->gameplay = w.gate;
    out->native43 = w.native_43;
    out->last_tag_stamp = w.last_tag_stamp;
    out->gte_prev_verts = w.gte_prev_verts > 0 ? uint32_t(w.gte_prev_verts) : 0;
    out->ovh_prev = w.ovh_prev > 0 ? uint32_t(w.ovh_prev) : 0;
}
void (*s_ws_debug)(PresentWsDebug*) = ws_debug_from_gpu;

// Saturates instead of wrapping: 70000 is stored as 65535, where a plain cast would leave 4464.
uint16_t cap16(uint64_t v) { return v > 0xFFFFu ? 0xFFFFu : uint16_t(v); }

}  // namespace

// The pointer is replaced but never left null, so present_ring_commit calls it without a check.
void present_ring_set_ws_debug_source(void (*read)(PresentWsDebug* out)) {
    s_ws_debug = read ? read : ws_debug_from_gpu;
}

const char* present_kind_name(unsigned kind) {
    static const char* const k_names[] = {"blank", "native43", "wide", "canonical"};
    return kind < 4 ? k_names[kind] : "?";
}

// Returns the address of the record inside the ring, not a copy, so a caller can still amend it
// after the commit.
PresentRingRecord* present_ring_commit(unsigned kind, uint32_t display_width, uint32_t image_height,
                                       uint32_t image_width) {
    PresentWsDebug ws{};
    s_ws_debug(&ws);
    PresentRingRecord& r = trace_ring_push(s_pres_ring);
    // Clears what the slot held before. No line below sets fallback, so it is 0 unless the caller
    // changes it.
    r = PresentRingRecord{};
    r.frame = uint32_t(s_frame_count);
    r.display_width = cap16(display_width);
    r.image_height = cap16(image_height);
    r.image_width = cap16(image_width);
    // Doubled in 64 bits before the cap, so 40 gives 80 and 40000 gives 65535.
    r.nw_offset2 = ws.nw_offset > 0 ? cap16(uint64_t(ws.nw_offset) * 2u) : 0;
    r.kind = uint8_t(kind);
    r.ws_gameplay = ws.gameplay ? 1 : 0;
    r.ws_native43 = ws.native43 ? 1 : 0;
    const int64_t age = int64_t(s_frame_count) - ws.last_tag_stamp;
    // At frame 1000 with a stamp of 940 the age is 60. An age outside the int32_t range, in either
    // direction, is stored as INT32_MAX.
    r.tag_age = age < INT32_MIN || age > INT32_MAX ? INT32_MAX : int32_t(age);
    r.gte_prev_verts = cap16(ws.gte_prev_verts);
    r.ovh_prev = cap16(ws.ovh_prev);
    return &r;
}

uint64_t present_ring_total() { return trace_ring_total(s_pres_ring); }

int present_ring_get(uint64_t seq, PresentRingRecord* out) {
    const PresentRingRecord* r = trace_ring_at(s_pres_ring, seq);
    if (!out || !r) return 0;
    *out = *r;
    return 1;
}

void load_transition_note(int read, int load, int turbo, uint32_t load_run, uint32_t host_ms) {
    // Only the flags decide; a new load_run or host_ms alone appends nothing.
    if (read == s_prev_read && load == s_prev_load && turbo == s_prev_turbo) return;
    LoadTransitionRecord& r = trace_ring_push(s_load_transitions);
    // The slot is not cleared first, so a field added to LoadTransitionRecord must be assigned
    // here too.
    r.frame = uint32_t(s_frame_count);
    r.host_ms = host_ms;
    r.load_run = cap16(load_run);
    r.read = uint8_t(read != 0);
    r.load = uint8_t(load != 0);
    r.turbo = uint8_t(turbo != 0);
    s_prev_read = read;
    s_prev_load = load;
    s_prev_turbo = turbo;
}

uint64_t load_transition_total() { return trace_ring_total(s_load_transitions); }

int load_transition_get(uint64_t seq, LoadTransitionRecord* out) {
    const LoadTransitionRecord* r = trace_ring_at(s_load_transitions, seq);
    if (!out || !r) return 0;
    *out = *r;
    return 1;
}

int load_transitions_json(char* buf, size_t size, int count) {
    const uint64_t total = trace_ring_total(s_load_transitions);
    // A count of zero or less asks for a full ring. With 600 transitions noted, count 100 starts
    // at sequence 500 and count 0 at 88.
    const uint64_t c = count > 0 ? uint64_t(count) : k_load_transition_ring_size;
    const uint64_t first = total > c ? total - c : 0;
    DiagText o = diag_text_start(buf, size, DIAG_TEXT_DROP);
    diag_text_printf(&o, "[");
    bool any = false;
    LoadTransitionRecord r{};
    for (uint64_t seq = first; seq < total; ++seq) {
        // A sequence number the ring no longer holds is skipped. The comma therefore depends on
        // what was printed, not on seq being the first.
        if (!load_transition_get(seq, &r)) continue;
        diag_text_printf(
            &o, "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
            any ? "," : "", static_cast<unsigned long long>(seq), r.frame, r.host_ms, unsigned(r.read),
            unsigned(r.load), unsigned(r.turbo), unsigned(r.load_run));
        any = true;
    }
    diag_text_printf(&o, "]");
    return int(o.pos);
}
