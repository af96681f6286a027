// Tests that link the real execution side run with it connected to the machine
// core, as the start-up connects it; a test may install a port of its own after.
#include "exec/exec_connect.h"
#include "tests/testkit/fakes_internal.h"

static const FakeResetRegistration s_connect([] { psx_exec_connect(); });
