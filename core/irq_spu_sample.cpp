// The SPU sample event: every 768 cycles (one 44.1 kHz sample) the host audio
// pump renders the SPU up to now, while the guest has SPU interrupts enabled,
// so the SPU interrupt comes within one sample of its position.
#include "core/device_ports.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/psx_cycles.h"
#include "platform/psx_env.h"

int g_spu_sample_events_switch = -1;

int psx_spu_sample_events_switch_read() {
    return psx_env_flag(&g_spu_sample_events_switch, "PSX_SPU_SAMPLE_EVENTS", PSX_ENV_OFF_ONLY_ZERO);
}

uint32_t psx_spu_sample_event_cycles_to_next_armed() {
    return PSX_SPU_SAMPLE_CYCLES - static_cast<uint32_t>(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
}

// The pump runs when "now" (the clock with pending charges) is on a sample
// boundary.
void psx_spu_sample_event_service_armed() {
    if (psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES == 0) g_midframe_audio_pump();
}
