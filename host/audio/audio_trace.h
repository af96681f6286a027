#pragma once
#include <cstdint>

void audio_trace_event(uint32_t type, uint32_t value, uint32_t aux);
// Renders the SPU for the guest cycles elapsed and feeds the host audio ring.
void sdl_audio_pump_midframe();
