// Fake host audio end: the trace taps and the mid-frame pump are only recorded.
#include "host/audio/audio_trace.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// The devices reach this fake only through the core's recorder slots.
extern "C" const int vandrel_fake_audio_anchor = 1;
static const FakeResetRegistration s_wire([] { audio_trace_hooks_install(); });

void audio_trace_event(uint32_t type, uint32_t value, uint32_t aux) {
    spy_record("audio_trace_event", type, value, aux);
}
// Logged with the tap, the frame count and the first frame's samples.
void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count) {
    spy_record("audio_trace_pcm", tap, static_cast<uint64_t>(count), frames && count > 0 ? static_cast<uint16_t>(frames[0]) : 0,
               frames && count > 0 ? static_cast<uint16_t>(frames[1]) : 0);
}
void sdl_audio_pump_midframe() { spy_record("sdl_audio_pump_midframe"); }
