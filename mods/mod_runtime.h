// The mod runtime beyond the start-up calls of mod_runtime_hooks.h: the plan's
// identity and the hooks of state restores and plug-ins.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The active plan's id, empty when no plan is active.
const std::string& mod_runtime_fingerprint();
// After a save state replaced RAM: the executable writes again.
extern "C" void mod_runtime_on_savestate_loaded();
// The packages whose executable writes the machine's RAM holds, as ids
// separated by "," into out (at most cap bytes, whole ids only, no
// terminator); returns the bytes written. A snapshot keeps the list.
size_t mod_runtime_carried_ids(char* out, size_t cap);
// A loaded snapshot's list (len bytes, ids separated by ",").
void mod_runtime_carried_restored(const char* ids, size_t len);
