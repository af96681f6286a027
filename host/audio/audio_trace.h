#pragma once
#include <cstdint>

// Event kinds the SPU records.
enum : uint32_t { AUDIO_EV_REG = 1, AUDIO_EV_CD_PUSH = 7 };
// PCM taps: 0 SPU output, 1 CD audio into the SPU, 2 host output, 3 SPU voices.
enum : uint32_t { AUDIO_TAP_SPU_OUT = 0, AUDIO_TAP_CD_IN = 1, AUDIO_TAP_HOST = 2, AUDIO_TAP_VOICES = 3 };

void audio_trace_event(uint32_t type, uint32_t value, uint32_t aux);
// Appends count stereo frames (left, right) to a tap.
void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count);
// Renders the SPU for the guest cycles elapsed and feeds the host audio ring.
void sdl_audio_pump_midframe();
