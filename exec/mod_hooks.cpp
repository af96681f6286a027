/*
 * Keeps the table of mod callbacks filled with functions that do nothing, so callers can call any
 * slot without a null test.
 */
#include "exec/mod_hooks.h"

#include "core/hook_slot.h"

namespace {

void no_dispatch(uint32_t) {}
void no_entry(CPUState*, uint32_t) {}
void nothing() {}
int no_patch(uint32_t, int, uint8_t*, int) { return 0; }

const PsxModHooks k_none = {no_dispatch, no_entry, nothing, no_patch};

}  // namespace

PsxModHooks g_psx_mods = k_none;

void psx_mod_hooks_install(const PsxModHooks* hooks) {
    // Resetting first keeps a null member from leaving an earlier installation's callback in
    // place.
    g_psx_mods = k_none;
    if (!hooks) return;
    psx_hook_take(g_psx_mods.on_dispatch, hooks->on_dispatch);
    psx_hook_take(g_psx_mods.function_entry, hooks->function_entry);
    psx_hook_take(g_psx_mods.on_vblank, hooks->on_vblank);
    psx_hook_take(g_psx_mods.patch_disc_sector, hooks->patch_disc_sector);
}
