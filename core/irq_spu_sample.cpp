// The SPU sample event: every 768 cycles (one 44.1 kHz sample) the host audio
// pump renders the SPU up to now, while the guest has SPU interrupts enabled,
// so the SPU interrupt comes within one sample of its position.
#include "core/device_ports.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/psx_cycles.h"
#include "platform/psx_env.h"

uint64_t g_spu_sample_deadline_queries = 0;
uint64_t g_spu_sample_mode_rejects = 0;
uint64_t g_spu_sample_pump_null_rejects = 0;
uint64_t g_spu_sample_ctrl_rejects = 0;
uint64_t g_spu_sample_enabled_queries = 0;
uint32_t g_spu_sample_last_query_phase = 0;
uint32_t g_spu_sample_last_query_delta = 0;
uint64_t g_spu_sample_service_checks = 0;
uint64_t g_spu_sample_enabled_services = 0;
uint32_t g_spu_sample_last_service_phase = 0;
uint64_t g_spu_sample_raw_boundaries = 0;
uint64_t g_spu_sample_deferred_mismatches = 0;
uint64_t g_spu_sample_service_pumps = 0;



enum : uint32_t { SPUCNT_IRQ_ENABLE = 0x40u };

static int sample_events_on() {
    static int s_cache = -1;
    return psx_env_flag(&s_cache, "PSX_SPU_SAMPLE_EVENTS", PSX_ENV_OFF_ONLY_ZERO);
}

uint32_t psx_spu_sample_event_cycles_to_next() {
    g_spu_sample_deadline_queries++;
    if (!sample_events_on()) {
        g_spu_sample_mode_rejects++;
        return 0xFFFFFFFFu;
    }
    if (!psx_midframe_audio_pump()) {
        g_spu_sample_pump_null_rejects++;
        return 0xFFFFFFFFu;
    }
    if (!(psx_spu_ctrl_now() & SPUCNT_IRQ_ENABLE)) {
        g_spu_sample_ctrl_rejects++;
        return 0xFFFFFFFFu;
    }
    g_spu_sample_enabled_queries++;
    uint32_t phase = static_cast<uint32_t>(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
    uint32_t delta = PSX_SPU_SAMPLE_CYCLES - phase;
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = delta;
    return delta;
}

void psx_spu_sample_event_service() {
    g_spu_sample_service_checks++;
    void (*pump)() = psx_midframe_audio_pump();
    if (!sample_events_on() || !pump) return;
    const int enabled = (psx_spu_ctrl_now() & SPUCNT_IRQ_ENABLE) != 0;
    uint32_t phase = static_cast<uint32_t>(psx_cycle_count % PSX_SPU_SAMPLE_CYCLES);
    // Whether "now" (the clock with pending charges) is on a boundary matters
    // only with interrupts enabled or on a raw boundary.
    const int on_boundary = (enabled || phase == 0) && psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES == 0;
    if (enabled) {
        g_spu_sample_enabled_services++;
        g_spu_sample_last_service_phase = phase;
    }
    if (phase == 0) {
        g_spu_sample_raw_boundaries++;
        if (!on_boundary) g_spu_sample_deferred_mismatches++;
    }
    if (enabled && on_boundary) {
        g_spu_sample_service_pumps++;
        pump();
    }
}
