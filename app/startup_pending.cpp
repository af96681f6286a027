// Stand-ins for the services of subsystems that are not built yet, with the
// signatures the real ones will have. Each is inert: it reports that the
// feature is absent or does nothing, so the start-up runs as it would with the
// feature switched off. The issue that builds a subsystem deletes its group
// here. Stand-ins that the layers below the start-up call live in their own
// folders (overlays/pending/, video/pending/).
#include "app/overlay_setup.h"

// ---- Overlay set-up at start-up: there is no loader to prepare.
void setup_native_overlays(int, char**, const OverlaySetupValues&) {}
