// Tests that link the real mod runtime with the machine run with it wired to
// its slots, as the start-up wires it.
#include "mods/mod_runtime_hooks.h"
#include "tests/testkit/fakes_internal.h"

static const FakeResetRegistration s_connect([] { mod_hooks_install(); });
