/*
 * Holds the table of front-end callbacks, which starts with functions that do nothing so that
 * callers can call through it without a null check.
 */
#include "state/state_frontend.h"

namespace {

void no_notify(int, int, int) {}
void nothing() {}

}  // namespace

StateFrontendPort g_state_frontend{no_notify, nothing, nothing};

void state_set_frontend_port(const StateFrontendPort& port) {
    g_state_frontend.savestate_notify = port.savestate_notify ? port.savestate_notify : no_notify;
    g_state_frontend.savestate_loaded = port.savestate_loaded ? port.savestate_loaded : nothing;
    g_state_frontend.rb_snap_loaded = port.rb_snap_loaded ? port.rb_snap_loaded : nothing;
}
