// Built-in plug-ins for disc speed and load acceleration, set up from the
// options of their enhancement packages.
#include "mods/mod_builtin_option.h"
#include "mods/mod_builtin_plugins.h"
#include "mods/mod_plugin_registry.h"
#include "video/mod_display_settings.h"

namespace {

constexpr const char* k_cd_package = "psx.enhancement.cd-speed";
constexpr const char* k_cd_feature = "cd-speed";
constexpr const char* k_load_package = "psx.enhancement.fast-loading";
constexpr const char* k_load_feature = "fast-loading";

// Instant mode takes precedence, and the multiplier is then not read. The two settings exclude
// each other: the unused argument is passed as 0. A missing or unusable number reads as 0 and
// selects the default, so a multiplier of "2" gives (2, 0) and "fast" gives (4, 0).
void builtin_cd_speed_activate() {
    if (builtin_option_true(k_cd_package, k_cd_feature, "instant")) {
        const long budget = builtin_option_positive(k_cd_package, k_cd_feature, "instant_budget");
        psx_mod_set_disc_speed(0, budget > 0 ? uint32_t(budget) : 32);
        return;
    }
    const long multiplier = builtin_option_positive(k_cd_package, k_cd_feature, "multiplier");
    psx_mod_set_disc_speed(multiplier > 0 ? uint32_t(multiplier) : 4, 0);
}

// Uncapped passes 0 as the multiplier, so an unusable multiplier must not reach the call as 0: it
// becomes 4 instead.
void builtin_fast_loading_activate() {
    if (builtin_option_true(k_load_package, k_load_feature, "uncapped")) {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    const long multiplier = builtin_option_positive(k_load_package, k_load_feature, "multiplier");
    psx_mod_set_load_acceleration(multiplier > 0 ? uint32_t(multiplier) : 4, 0);
}

}  // namespace

// The names given here are the keys the activation functions are registered under, so changing one
// changes which plug-in name reaches its function.
void psx_register_builtin_speed_plugins() {
    psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}

namespace {
// Registered while the program image starts, before main.
const bool s_speed_registered = (psx_register_builtin_speed_plugins(), true);
}  // namespace
