// The SPU event ring: key-ons, key-offs, block ends and interrupts, for the
// debug server. Always on; 1,048,576 entries, the newest kept.
#include "core/frame_counters.h"
#include "core/trace_ring.h"
#include "devices/spu.h"
#include "devices/spu_internal.h"

enum : uint32_t { k_event_slots = 1u << 20 };

static TraceRing<SpuEvent, k_event_slots> s_events;

void spu_event_record(uint32_t kind, uint32_t voice, uint32_t address) {
    SpuEvent e{};
    e.seq = trace_ring_total(s_events) + 1;  // numbered from 1
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.kind = static_cast<uint8_t>(kind);
    e.voice = static_cast<uint8_t>(voice);
    e.address = address;
    if (voice < SPU_VOICES) {
        const uint16_t* r = &g_spu.spu_regs[voice * 8];
        e.pitch = r[SPU_V_PITCH];
        e.adsr_lo = r[SPU_V_ADSR_LO];
        e.adsr_hi = r[SPU_V_ADSR_HI];
        e.vol_l = r[SPU_V_VOL_L];
        e.vol_r = r[SPU_V_VOL_R];
    }
    trace_ring_put(s_events, e);
}

uint64_t spu_event_total() { return trace_ring_total(s_events); }

uint32_t spu_event_get(SpuEvent* out, uint32_t max) {
    if (!out) return 0;
    return trace_ring_copy_last(s_events, out, max);
}

void spu_event_reset() { trace_ring_clear(s_events); }
