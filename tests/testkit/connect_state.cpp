// Tests that link the real machine-state subsystem with the machine core run
// with it wired to the core's slots, as the start-up wires it.
#include "state/state_hooks.h"
#include "tests/testkit/fakes_internal.h"

static const FakeResetRegistration s_connect([] { state_hooks_install(); });
