// Built-in plug-in that frames the picture with the artwork the enabling
// package's feature selected.
#include <cstdio>

#include "mods/mod_host_api.h"
#include "mods/mod_builtin_plugins.h"
#include "mods/mod_plugin_registry.h"
#include "video/mod_display_settings.h"

namespace {

void builtin_bezel_activate() {
    char path[1024];
    if (psx_mod_current_resource_path("artwork", path, sizeof path) == 1) {
        psx_mod_set_bezel_artwork(path);
        return;
    }
    std::fputs("vandrel: bezel artwork enabled with no image selected\n", stdout);
}

}  // namespace

void psx_register_builtin_bezel_plugin() { psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate); }

namespace {
// Registered while the program image starts, before main.
const bool s_bezel_registered = (psx_register_builtin_bezel_plugin(), true);
}  // namespace
