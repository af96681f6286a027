// Code a mod package may switch on but cannot carry: trusted plug-ins and
// built-in resolvers compiled into the program and registered by id. For each
// id and slot the first registration wins; nothing is ever replaced.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_records.h"

namespace VandrelV4 {

using ModPluginCallback = void (*)();
using ModBuiltinResolver = std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                              std::vector<ModResolution::Write>&, std::vector<std::string>&)>;

struct RegisteredPlugin {
    ModPluginCallback activation = nullptr;
    ModPluginCallback vblank = nullptr;
};

// The registries by id, created on first use; the resolver reads them.
std::map<std::string, RegisteredPlugin>& registered_plugins();
std::map<std::string, ModBuiltinResolver>& builtin_resolvers();

// False for a null callback, an id that breaks the id rule, or a slot that is
// already taken.
bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback);
// The id has at least one callback.
bool mod_plugin_registered(const std::string& id);
// Run the callback when it is registered; otherwise nothing happens.
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_clear_plugins_for_tests();

// False for a bad id, an empty function, or an id already registered.
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
void mod_clear_builtin_resolvers_for_tests();

}  // namespace VandrelV4

// Part of the host interface that plug-ins call: 1 on success, 0 otherwise.
extern "C" int psx_mod_register_activation_plugin(const char* id, void (*callback)());
extern "C" int psx_mod_register_vblank_plugin(const char* id, void (*callback)());
