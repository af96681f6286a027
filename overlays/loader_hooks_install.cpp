/*
 * Hands the core the loader's entry points as one table, covering native dispatch, register and
 * shadow-run helpers, code-write tracking and revalidation after a restore.
 */
#include "core/overlay_hooks.h"
#include "overlays/overlay_loader.h"

void overlay_loader_hooks_install() {
    // Static because only its address is handed over. The designators must follow the declaration
    // order of PsxOverlayLoaderHooks, as C++ demands.
    static const PsxOverlayLoaderHooks k_hooks = {
        .is_candidate = overlay_loader_is_candidate,
        .dispatch = overlay_loader_dispatch,
        .call_native = overlay_loader_call_native,
        .fp_enabled = overlay_fp_enabled,
        .regs_snap = overlay_regs_snap,
        .fp_log = overlay_fp_log,
        .shadow_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup,
        .shadow_escape_fixup = overlay_loader_shadow_escape_fixup,
        .shadow_native_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail,
        .note_code_write = overlay_loader_note_code_write,
        .active_write_check = overlay_loader_active_write_check,
        .resync_validation_after_restore = overlay_loader_resync_validation_after_restore};
    psx_overlay_loader_hooks_install(&k_hooks);
}
