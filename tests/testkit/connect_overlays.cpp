// Tests that link the real overlay capture with the machine core run with it
// wired to the core's slots, as the start-up wires it.
#include "overlays/overlay_capture.h"
#include "tests/testkit/fakes_internal.h"

static const FakeResetRegistration s_connect([] { overlay_capture_hooks_install(); });
