#include "exec/mod_hooks.h"
#include "mods/mod_runtime_hooks.h"

// The plug-ins' VBlank callbacks and the disc-sector patching; the entry hooks
// belong to the part of the runtime that is not built yet, so they keep their
// stand-ins.
void mod_hooks_install() {
    static const PsxModHooks k_hooks = {.on_vblank = mod_runtime_on_vblank,
                                        .patch_disc_sector = mod_runtime_patch_disc_sector};
    psx_mod_hooks_install(&k_hooks);
}
