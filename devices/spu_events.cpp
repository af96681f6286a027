// The SPU event ring: key-ons, key-offs, block ends and interrupts, for the
// debug server. Always on; 1,048,576 entries, the newest kept.
#include <cstring>

#include "devices/spu.h"
#include "devices/spu_internal.h"
#include "diag/debug_server.h"

enum : uint32_t { k_event_slots = 1u << 20, k_event_mask = k_event_slots - 1 };

static SpuEvent s_events[k_event_slots];
static uint64_t s_event_seq = 0;
static uint32_t s_event_idx = 0;

void spu_event_record(uint32_t kind, uint32_t voice, uint32_t address) {
    SpuEvent e{};
    e.seq = ++s_event_seq;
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
    s_events[s_event_idx & k_event_mask] = e;
    s_event_idx++;
}

uint64_t spu_event_total() { return s_event_seq; }

uint32_t spu_event_get(SpuEvent* out, uint32_t max) {
    if (!out) return 0;
    uint64_t n = max;
    if (n > s_event_seq) n = s_event_seq;
    if (n > k_event_slots) n = k_event_slots;
    const uint32_t first = s_event_idx - static_cast<uint32_t>(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = s_events[(first + i) & k_event_mask];
    return static_cast<uint32_t>(n);
}

// Entries past the counters are never read, so the ring itself is left as is.
void spu_event_reset() {
    s_event_seq = 0;
    s_event_idx = 0;
}
