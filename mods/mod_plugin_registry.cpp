/*
 * Keeps two maps by id, one of plug-in callbacks and one of built-in resolvers, and offers C entry
 * points for registering the callbacks. A plug-in has an activation slot and a vblank slot, filled
 * by separate calls; register_slot and invoke_slot do the work for both, with a member pointer
 * choosing the slot. Registration has to come before the lookup or invocation that relies on it,
 * since an unknown id is passed over without an error.
 */
#include "mods/mod_plugin_registry.h"

#include <map>

#include "mods/mod_builtin_plugins.h"
#include "mods/mod_value_rules.h"

namespace VandrelV4 {

// Function-local statics: plug-ins register from static constructors, before
// any other initialisation order can be relied on.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> s_plugins;
    return s_plugins;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
    static std::map<std::string, ModBuiltinResolver> s_resolvers;
    return s_resolvers;
}

namespace {

bool register_slot(const std::string& id, ModPluginCallback callback, ModPluginCallback RegisteredPlugin::*slot) {
    // Checked before operator[] below, which would otherwise leave an empty entry behind for a
    // refused registration.
    if (!callback || !valid_id(id)) return false;
    RegisteredPlugin& entry = registered_plugins()[id];
    if (entry.*slot) return false;
    entry.*slot = callback;
    return true;
}

void invoke_slot(const std::string& id, ModPluginCallback RegisteredPlugin::*slot) {
    const auto& plugins = registered_plugins();
    const auto it = plugins.find(id);
    // find rather than operator[], so that invoking an unknown id does not add it to the map.
    if (it != plugins.end() && it->second.*slot) (it->second.*slot)();
}

}  // namespace

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::activation);
}

bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::vblank);
}

bool mod_plugin_registered(const std::string& id) {
    const auto& plugins = registered_plugins();
    const auto it = plugins.find(id);
    return it != plugins.end() && (it->second.activation || it->second.vblank);
}

void mod_invoke_activation_plugin(const std::string& id) { invoke_slot(id, &RegisteredPlugin::activation); }
void mod_invoke_vblank_plugin(const std::string& id) { invoke_slot(id, &RegisteredPlugin::vblank); }
// Frees both slots of every id. Registrations made by static constructors do not run again, so a
// test must register what it needs afterwards.
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_id(id) || !resolver) return false;
    // emplace leaves an existing entry alone and reports false in second.
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

namespace {
// The built-ins register from static constructors in their own files; naming
// their registration functions here links those files into every program that
// links the registry, so no program can lack them.
[[gnu::used]] void (*const k_builtin_plugin_registrations[])() = {
    psx_register_builtin_speed_plugins, psx_register_builtin_pgxp_plugin, psx_register_builtin_bezel_plugin};
}  // namespace

}  // namespace VandrelV4

// The null test must come first: building a std::string from a null pointer is undefined.
extern "C" int psx_mod_register_activation_plugin(const char* id, void (*callback)()) {
    return id && VandrelV4::mod_register_activation_plugin(id, callback) ? 1 : 0;
}

extern "C" int psx_mod_register_vblank_plugin(const char* id, void (*callback)()) {
    return id && VandrelV4::mod_register_vblank_plugin(id, callback) ? 1 : 0;
}
