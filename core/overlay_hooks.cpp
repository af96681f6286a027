#include "core/overlay_hooks.h"

#include "core/hook_slot.h"

namespace {

void no_range(uint32_t, uint32_t) {}
void no_data(uint32_t, uint32_t, const uint8_t*) {}
int never(uint32_t) { return 0; }
int no_run(CPUState*, uint32_t) { return 0; }
int off() { return 0; }
void no_snap(OverlayRegsSnap*, const CPUState*) {}
uint32_t no_log(uint32_t, const OverlayRegsSnap*, const CPUState*, uint32_t) { return 0; }
void overlay_hook_nothing() {}
void no_epoch(uint64_t) {}

const PsxOverlayCaptureHooks k_no_capture = {no_range, no_data, overlay_hook_nothing, overlay_hook_nothing};
// Initialisers are positional and must follow the member order of PsxOverlayLoaderHooks; several
// slots share a signature, so two swapped entries would still compile.
const PsxOverlayLoaderHooks k_no_loader = {never, no_run,  no_run,   off,      no_snap, no_log,
                                           overlay_hook_nothing, no_epoch, off, overlay_hook_nothing, no_range, overlay_hook_nothing};

}  // namespace

PsxOverlayCaptureHooks g_psx_overlay_capture = k_no_capture;
PsxOverlayLoaderHooks g_psx_overlay_loader = k_no_loader;

void psx_overlay_capture_hooks_install(const PsxOverlayCaptureHooks* hooks) {
    g_psx_overlay_capture = k_no_capture;
    if (!hooks) return;
    psx_hook_take(g_psx_overlay_capture.before_dma, hooks->before_dma);
    psx_hook_take(g_psx_overlay_capture.on_dma, hooks->on_dma);
    psx_hook_take(g_psx_overlay_capture.before_state_load, hooks->before_state_load);
    psx_hook_take(g_psx_overlay_capture.after_state_load, hooks->after_state_load);
}

void psx_overlay_loader_hooks_install(const PsxOverlayLoaderHooks* hooks) {
    PsxOverlayLoaderHooks& g = g_psx_overlay_loader;
    g = k_no_loader;
    if (!hooks) return;
    psx_hook_take(g.is_candidate, hooks->is_candidate);
    psx_hook_take(g.dispatch, hooks->dispatch);
    psx_hook_take(g.call_native, hooks->call_native);
    psx_hook_take(g.fp_enabled, hooks->fp_enabled);
    psx_hook_take(g.regs_snap, hooks->regs_snap);
    psx_hook_take(g.fp_log, hooks->fp_log);
    psx_hook_take(g.shadow_scheduler_escape_fixup, hooks->shadow_scheduler_escape_fixup);
    psx_hook_take(g.shadow_escape_fixup, hooks->shadow_escape_fixup);
    psx_hook_take(g.shadow_native_thread_switch_bail, hooks->shadow_native_thread_switch_bail);
    psx_hook_take(g.note_code_write, hooks->note_code_write);
    psx_hook_take(g.active_write_check, hooks->active_write_check);
    psx_hook_take(g.resync_validation_after_restore, hooks->resync_validation_after_restore);
}
