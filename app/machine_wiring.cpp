/*
 * Joins modules that do not call each other by name: hook tables are installed, and single
 * functions are handed over as ports. The functions named in the braces and argument lists are
 * passed on, not called here. The probe table for the diagnostics is filled last, after the hooks
 * and ports.
 */
#include "app/machine_wiring.h"

#include "core/gte.h"
#include "diag/diag_hooks_install.h"
#include "diag/xlate_command.h"
#include "disc/data_shards.h"
#include "exec/exec_connect.h"
#include "exec/generated_insn_site.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_sites.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_hooks.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_loader.h"
#include "state/machine_marks.h"
#include "state/state_frontend.h"
#include "state/state_hooks.h"
#include "video/frontend_notify.h"
#include "video/gl_backend.h"
#include "video/host_frame.h"
#include "video/host_osd.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_hooks.h"

void psx_wire_machine() {
    psx_exec_connect();
    gte_set_insn_address_source(psx_generated_insn_address);
    diag_hooks_install();
    audio_trace_hooks_install();
    sdl_audio_set_host_queries({psx_netplay_active, host_volume_get});
    state_hooks_install();
    // The braces fill the port by position: swapping two functions of the same type would still
    // compile and route the wrong event.
    state_set_frontend_port({psx_frontend_on_savestate_notify, psx_frontend_on_savestate_loaded,
                             psx_frontend_on_rb_snap_loaded});
    overlay_capture_hooks_install();
    overlay_loader_hooks_install();
    ds_notes_install();
    mod_hooks_install();
    machine_marks_set_port({mod_runtime_carried_ids, mod_runtime_carried_restored});
    text_xlate_hooks_install();
    debug_set_xlate_report(text_xlate_debug_json);
    gpu_ws_services_install();
    gr_set_backend_sources(gl_backend_get, vk_backend_get);
    // The diagnostics read the machine through their probe table.
    psx_wire_diag_probe();
}
