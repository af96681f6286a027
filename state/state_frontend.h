// What the machine state tells the front end above it: a finished save or
// load, a machine replaced by a load, a rollback snapshot loaded. The start-up's
// wiring fills the port; until then nobody is told.
#pragma once

struct StateFrontendPort {
    void (*savestate_notify)(int is_load, int slot, int ok);  // slot 0-based
    void (*savestate_loaded)();
    void (*rb_snap_loaded)();
};

// Never null members.
extern StateFrontendPort g_state_frontend;
// A null member puts back the one that does nothing.
void state_set_frontend_port(const StateFrontendPort& port);
