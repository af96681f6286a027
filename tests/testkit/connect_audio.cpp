// Tests that link the real sound-path recorder with the machine core run with
// it wired to the core's recorder slots, as the start-up wires it.
#include "host/audio/audio_trace.h"
#include "tests/testkit/fakes_internal.h"

static const FakeResetRegistration s_connect([] { audio_trace_hooks_install(); });
