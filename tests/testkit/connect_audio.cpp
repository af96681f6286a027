// Tests that link the real sound-path recorder with the machine core run with
// it wired to the core's recorder slots, as the start-up wires it.
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "state/state_hooks.h"
#include "tests/testkit/fakes_internal.h"
#include "video/host_osd.h"

static const FakeResetRegistration s_connect([] {
    audio_trace_hooks_install();
    sdl_audio_set_host_queries({psx_netplay_active, host_volume_get});
});
