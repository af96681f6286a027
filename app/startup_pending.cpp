// Stand-ins for the services of subsystems that are not built yet, with the
// signatures the real ones will have. Each is inert: it reports that the
// feature is absent or does nothing, so the start-up and the machine run as
// they would with the feature switched off. The issue that builds a subsystem
// deletes its group here.
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/overlay_setup.h"
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "diag/crash_trace.h"
#include "gpu/gpu_ws_config.h"
#include "mods/mod_runtime_hooks.h"
#include "overlays/code_provider.h"
#include "overlays/overlay_loader.h"
#include "video/gl_backend.h"
#include "video/gl_renderer.h"
#include "video/host_frame.h"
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

// ---- Mod runtime: no package is installed, so the plan is always empty and
// disc sectors and guest memory stay as they are.
void mod_runtime_on_dispatch(uint32_t) {}
void psx_mod_function_entry(CPUState*, uint32_t) {}
bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t, const std::string&,
                            std::string*) {
    return true;
}
bool mod_runtime_commit(const std::filesystem::path&, std::string*) { return true; }
bool mod_runtime_clear_for_netplay(std::string*) { return true; }
void mod_runtime_activate_plugins() {}
std::filesystem::path mod_runtime_effective_disc_path() { return {}; }
void mod_runtime_enable_disc_patches() {}

// ---- Host frame's netplay Start sampling: netplay is inert, so the Start
// button is never held for it. Weak, so that the host frame's own definition,
// when it is linked, takes its place.
__attribute__((weak)) int netplay_sdl_start_held(int) { return 0; }

// ---- OpenGL presenter and renderer: none, so the GPU draws with the
// software renderer and nothing is presented.
const GpuRendererBackend* gl_backend_get() { return nullptr; }
const GpuRendererBackend* vk_backend_get() { return nullptr; }
void gl_renderer_set_cpu_auth_dual(int) {}
void gl_renderer_set_scanlines(int, float) {}
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_set_wide_fast(int) {}
void gl_renderer_shutdown() {}

// ---- The host frame: headless, it counts the frame and carries out a pending
// interrupt or termination signal (the guest may spin with interrupts masked,
// never reaching an interrupt check, but VBlanks always come); no events,
// input, present, audio or pacing, so a headless run is not paced to the wall
// clock.
void sdl_vblank_present() {
    ++s_frame_count;
    psx_soft_exit_poll();
}
void psx_frontend_on_rb_snap_loaded() {}
void apply_netplay_local_viewport_aspect(int) { gpu_ws_set_netplay_local_viewport(0, 0); }
