// Stand-ins for the services of subsystems that are not built yet, with the
// signatures the real ones will have. Each is inert: it reports that the
// feature is absent or does nothing, so the start-up and the machine run as
// they would with the feature switched off. The issue that builds a subsystem
// deletes its group here.
#include <cstdint>

#include "app/overlay_setup.h"
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "diag/crash_trace.h"
#include "gpu/gpu_ws_config.h"
#include "overlays/code_provider.h"
#include "overlays/overlay_loader.h"
#include "video/gl_backend.h"
#include "video/gl_renderer.h"
#include "video/netplay_hooks.h"

// ---- Native overlay loader: no overlay DLL is ever loaded, so every guest
// address runs as generated code or in the interpreter.
void overlay_loader_shadow_scheduler_escape_fixup() {}
void overlay_loader_shadow_escape_fixup(uint64_t) {}
int overlay_loader_shadow_native_thread_switch_bail() { return 0; }
int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }
void overlay_loader_note_code_write() {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore() {}
int overlay_fp_enabled() { return 0; }
void overlay_regs_snap(OverlayRegsSnap*, const CPUState*) {}
uint32_t overlay_fp_log(uint32_t, const OverlayRegsSnap*, const CPUState*, uint32_t) { return 0; }
void overlay_loader_set_load_freeze(int) {}
int overlay_loader_load_frozen() { return 0; }
void overlay_loader_clear_lazy_miss() {}
int overlay_loader_registered_count() { return 0; }

// ---- Background compilation: no compiler is configured.
CodeProvider* code_provider_active() { return nullptr; }
void autocompile_shutdown() {}

// ---- Overlay set-up at start-up: there is no loader to prepare.
void setup_native_overlays(int, char**, const OverlaySetupValues&) {}


// ---- OpenGL presenter and renderer: none, so the GPU draws with the
// software renderer and nothing is presented.
const GpuRendererBackend* gl_backend_get() { return nullptr; }
const GpuRendererBackend* vk_backend_get() { return nullptr; }
void gl_renderer_set_cpu_auth_dual(int) {}
void gl_renderer_set_scanlines(int, float) {}
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_set_wide_fast(int) {}
void gl_renderer_shutdown() {}

void apply_netplay_local_viewport_aspect(int) { gpu_ws_set_netplay_local_viewport(0, 0); }
