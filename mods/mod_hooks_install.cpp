#include "disc/disc_sector_hook.h"
#include "exec/exec_mod_hooks.h"
#include "gpu/gpu.h"
#include "mods/mod_runtime_hooks.h"

// Each layer below owns its slot; the runtime fills all of them at once.
void mod_hooks_install() {
    exec_set_mod_hooks({mod_runtime_on_dispatch, psx_mod_function_entry});
    disc_set_sector_hook(mod_runtime_patch_disc_sector);
    gpu_set_vblank_mod_hook(mod_runtime_on_vblank);
}
