// The SPU sample event: every 768 cycles (one 44.1 kHz sample) the host audio
// pump renders the SPU up to now, while the guest has SPU interrupts enabled,
// so the SPU interrupt comes within one sample of its position.
#include "core/device_ports.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/psx_cycles.h"
#include "platform/psx_env.h"

enum : uint32_t { SPUCNT_IRQ_ENABLE = 0x40u };

static int sample_events_on() {
    static int s_cache = -1;
    return psx_env_flag(&s_cache, "PSX_SPU_SAMPLE_EVENTS", PSX_ENV_OFF_ONLY_ZERO);
}

// Both run on every scheduler step: no counters, SPUCNT read in place.
uint32_t psx_spu_sample_event_cycles_to_next() {
    if (!sample_events_on() || !g_midframe_audio_pump || !(psx_spu_ctrl_now() & SPUCNT_IRQ_ENABLE)) return 0xFFFFFFFFu;
    return PSX_SPU_SAMPLE_CYCLES - static_cast<uint32_t>(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
}

// The pump runs when "now" (the clock with pending charges) is on a sample
// boundary while the guest has SPU interrupts enabled.
void psx_spu_sample_event_service() {
    void (*pump)() = g_midframe_audio_pump;
    if (!pump || !sample_events_on() || !(psx_spu_ctrl_now() & SPUCNT_IRQ_ENABLE)) return;
    if (psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES == 0) pump();
}
