// Tests that link the real text translation with the machine run with it wired to
// its slots, as the start-up wires it.
#include "tests/testkit/fakes_internal.h"
#include "xlate/text_xlate_hooks.h"

static const FakeResetRegistration s_connect([] { text_xlate_hooks_install(); });
