// Tests that link the real GPU with the machine run with its widescreen
// services wired to the interpreter, as the start-up wires them.
#include "gpu/gpu_ws_sites.h"
#include "tests/testkit/fakes_internal.h"

static const FakeResetRegistration s_connect([] { gpu_ws_services_install(); });
