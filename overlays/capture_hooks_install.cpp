/*
 * Hands the core a table of four capture callbacks; it is static, so its address outlives the
 * install call.
 */
#include "core/overlay_hooks.h"
#include "overlays/overlay_capture.h"

void overlay_capture_hooks_install() {
    static const PsxOverlayCaptureHooks k_hooks = {overlay_capture_before_dma, overlay_capture_on_dma,
                                                 overlay_capture_before_state_load, overlay_capture_after_state_load};
    psx_overlay_capture_hooks_install(&k_hooks);
}
