/*
 * Holds the hook table with do-nothing defaults, so callers need no null checks; each install
 * starts from those defaults, dropping earlier hooks.
 */
#include "exec/xlate_hooks.h"

#include "core/hook_slot.h"

namespace {

void no_dispatch(CPUState*, uint32_t) {}
void no_upload(int, int, int, int) {}

const PsxXlateHooks k_none = {no_dispatch, no_upload};

}  // namespace

PsxXlateHooks g_psx_xlate = k_none;

void psx_xlate_hooks_install(const PsxXlateHooks* hooks) {
    g_psx_xlate = k_none;
    if (!hooks) return;
    psx_hook_take(g_psx_xlate.on_dispatch, hooks->on_dispatch);
    psx_hook_take(g_psx_xlate.vram_upload, hooks->vram_upload);
}
