// The SPU sample event: every 768 cycles (one 44.1 kHz sample) the host audio
// pump renders the SPU up to now, while the guest has SPU interrupts enabled,
// so the SPU interrupt comes within one sample of its position.
#include "core/device_ports.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/psx_cycles.h"
#include "platform/psx_env.h"

int g_spu_sample_events_switch = -1;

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

int psx_spu_sample_events_switch_read() {
    return psx_env_flag(&g_spu_sample_events_switch, "PSX_SPU_SAMPLE_EVENTS", PSX_ENV_OFF_ONLY_ZERO);
}

uint32_t psx_spu_sample_event_cycles_to_next_armed() {
    ++g_spu_sample_enabled_queries;
    const uint32_t phase = static_cast<uint32_t>(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = PSX_SPU_SAMPLE_CYCLES - phase;
    return PSX_SPU_SAMPLE_CYCLES - phase;
}

// The pump runs when "now" (the clock with pending charges) is on a sample
// boundary; a boundary of the folded clock that "now" has passed is deferred.
void psx_spu_sample_event_service_due(bool enabled, uint32_t phase) {
    const bool now_on_boundary = psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES == 0;
    if (enabled) {
        ++g_spu_sample_enabled_services;
        g_spu_sample_last_service_phase = phase;
    }
    if (phase == 0) {
        ++g_spu_sample_raw_boundaries;
        if (!now_on_boundary) ++g_spu_sample_deferred_mismatches;
    }
    if (enabled && now_on_boundary) {
        ++g_spu_sample_service_pumps;
        g_midframe_audio_pump();
    }
}
