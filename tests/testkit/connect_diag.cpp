// Tests that link the real diagnostics with the machine core run with them
// wired to the core's report slots and fatal stop, as the start-up wires them.
#include "diag/diag_hooks_install.h"
#include "tests/testkit/fakes_internal.h"

static const FakeResetRegistration s_connect([] { diag_hooks_install(); });
