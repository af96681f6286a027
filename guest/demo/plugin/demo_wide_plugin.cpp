// The demo's widescreen plug-in: the display aspect is mod-owned, so a title
// reaches a wide picture through a plug-in its mod package switches on. This
// one sets the fixed aspect its feature's "aspect" option names ("16:9" or
// "21:9"); with native-wide mode on, the renderer then draws into the margins.
#include <cstdio>

#include "mods/mod_host_api.h"
#include "mods/mod_plugin_registry.h"
#include "video/mod_display_settings.h"

namespace {

void demo_wide_activate() {
    char value[16];
    unsigned num = 16, den = 9;
    if (psx_mod_option_value("demo-wide", "widescreen", "aspect", value, sizeof value) == 1 &&
        std::sscanf(value, "%u:%u", &num, &den) != 2) {
        std::fprintf(stderr, "vandrel: demo widescreen aspect '%s' is not W:H\n", value);
        return;
    }
    psx_mod_set_fixed_display_aspect(num, den);
}

// Registered before the program's entry, as the built-in plug-ins are.
[[maybe_unused]] const int k_registered = psx_mod_register_activation_plugin("demo.widescreen", demo_wide_activate);

}  // namespace
