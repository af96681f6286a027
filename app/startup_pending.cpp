// Stand-ins for the services of subsystems that are not built yet, with the
// signatures the real ones will have. Each is inert: it reports that the
// feature is absent or does nothing, so the start-up and the machine run as
// they would with the feature switched off. The issue that builds a subsystem
// deletes its group here.
#include <cstdint>

#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "exec/cpu_state.h"
#include "gpu/gpu_ws_config.h"
#include "video/gl_backend.h"
#include "video/gl_renderer.h"
#include "video/netplay_hooks.h"

// ---- OpenGL presenter, wide targets and the Vulkan renderer: none, so a
// GL-drawn picture is presented through the SDL software path.
const GpuRendererBackend* vk_backend_get() { return nullptr; }
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
void gl_renderer_set_scanlines(int, float) {}
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_set_wide_fast(int) {}

void apply_netplay_local_viewport_aspect(int) { gpu_ws_set_netplay_local_viewport(0, 0); }
