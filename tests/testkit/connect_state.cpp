// Tests that link the real machine-state subsystem with the machine core run
// with it wired to the core's slots, as the start-up wires it.
#include "state/state_frontend.h"
#include "state/state_hooks.h"
#include "tests/testkit/fakes_internal.h"
#include "video/frontend_notify.h"

// The save-state notifications go to the front end (or its fake); a rollback
// snapshot load tells nobody here.
static const FakeResetRegistration s_connect([] {
    state_hooks_install();
    state_set_frontend_port({psx_frontend_on_savestate_notify, psx_frontend_on_savestate_loaded, nullptr});
});
