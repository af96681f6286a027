// Fake host audio end: the trace tap and the mid-frame pump are only recorded.
#include "host/audio/audio_trace.h"
#include "tests/testkit/spy.h"

void audio_trace_event(uint32_t type, uint32_t value, uint32_t aux) {
    spy_record("audio_trace_event", type, value, aux);
}
void sdl_audio_pump_midframe() { spy_record("sdl_audio_pump_midframe"); }
