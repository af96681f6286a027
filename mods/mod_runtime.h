// The mod runtime beyond the start-up calls of mod_runtime_hooks.h: the plan's
// identity and the hooks of state restores and plug-ins.
#pragma once
#include <cstdint>
#include <string>

// The active plan's id, empty when no plan is active.
const std::string& mod_runtime_fingerprint();
// After a save state replaced RAM: the executable writes again.
extern "C" void mod_runtime_on_savestate_loaded();
