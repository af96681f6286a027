// The plan's plug-ins: each activation callback once after the commit, each
// VBlank callback at every VBlank, with the running entry remembered so that a
// plug-in reads the options and resources of its own feature.
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_hooks.h"
#include "mods/mod_runtime_state.h"

using namespace VandrelV4;

namespace {

void call_each(void (*invoke)(const std::string&)) {
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialised || !s.active.ok) return;
    for (const ModResolution::Plugin& p : s.active.plugins) {
        s.current_plugin = &p;
        invoke(p.plugin_id);
        s.current_plugin = nullptr;
    }
}

}  // namespace

void mod_runtime_activate_plugins() { call_each(mod_invoke_activation_plugin); }

void mod_runtime_on_vblank() { call_each(mod_invoke_vblank_plugin); }
