// Slots for the mod runtime on the execution side: the dispatch trace reports
// every dispatched address, the dispatcher every interpreted function entry.
// Both do nothing until the start-up fills them.
#pragma once
#include <cstdint>

struct CPUState;

struct ExecModHooks {
    void (*on_dispatch)(uint32_t address);
    void (*function_entry)(CPUState* ctx, uint32_t address);
};

// The hooks in force; never null.
extern ExecModHooks g_exec_mod_hooks;
// A null member puts back the one that does nothing.
void exec_set_mod_hooks(const ExecModHooks& hooks);
