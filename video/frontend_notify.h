// Notifications from the save-state service to the front end.
#pragma once

// A finished save or load of `slot` (0-based).
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
// The machine state was replaced: drop presentation history and re-anchor pacing.
void psx_frontend_on_savestate_loaded();

// Neighbours that take part and register themselves when they exist.
struct FrontendStateHooks {
    void (*savestate_menu_slots_changed)();
    void (*mod_runtime_state_loaded)();
    void (*presenter_restage_vram)();  // OpenGL: restage VRAM and invalidate the present
    void (*xlate_state_loaded)();      // text translation: texts patched in RAM are looked for again
};
void frontend_set_state_hooks(const FrontendStateHooks* hooks);
// Restages the presenter's VRAM and invalidates its present (OpenGL only).
void frontend_restage_presenter();
