// Built-in plug-in that switches on geometry and texture correction.
#include "core/gte_precision.h"
#include "core/pgxp.h"
#include "gpu/gpu_debug.h"
#include "mods/mod_builtin_option.h"
#include "mods/mod_builtin_plugins.h"
#include "mods/mod_plugin_registry.h"

namespace {

void builtin_pgxp_activate() {
    gte_geometry_correction_set(1);
    gpu_texture_correction_set(1);
    pgxp_set_cpu_mode(builtin_option_true("psx.enhancement.pgxp", "pgxp", "cpu_mode") ? 1 : 0);
}

}  // namespace

void psx_register_builtin_pgxp_plugin() { psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate); }

namespace {
// Registered while the program image starts, before main.
const bool s_pgxp_registered = (psx_register_builtin_pgxp_plugin(), true);
}  // namespace
