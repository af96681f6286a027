// Stand-ins for the services of subsystems that are not built yet, with the
// signatures the real ones will have. Each is inert: it reports that the
// feature is absent or does nothing, so the start-up and the machine run as
// they would with the feature switched off. The issue that builds a subsystem
// deletes its group here.
#include <cstdint>

#include "app/overlay_setup.h"
#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "exec/cpu_state.h"
#include "gpu/gpu_ws_config.h"
#include "overlays/code_provider.h"
#include "video/gl_backend.h"
#include "video/gl_renderer.h"
#include "video/netplay_hooks.h"

// ---- Background compilation: no compiler is configured.
CodeProvider* code_provider_active() { return nullptr; }
void autocompile_shutdown() {}

// ---- Overlay set-up at start-up: there is no loader to prepare.
void setup_native_overlays(int, char**, const OverlaySetupValues&) {}


void apply_netplay_local_viewport_aspect(int) { gpu_ws_set_netplay_local_viewport(0, 0); }
