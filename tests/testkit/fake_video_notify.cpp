// Fake front-end notifications of the save-state service, in an object file of
// their own so that tests linking the real front end do not pull them in.
#include "tests/testkit/spy.h"
#include "video/frontend_notify.h"

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    spy_record("psx_frontend_on_savestate_notify", static_cast<uint64_t>(is_load), static_cast<uint64_t>(slot),
               static_cast<uint64_t>(ok));
}
void psx_frontend_on_savestate_loaded() { spy_record("psx_frontend_on_savestate_loaded"); }
