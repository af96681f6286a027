/*
 * Keeps the mod hook slots filled with empty functions in place of null, so fntrace_record calls
 * on_dispatch without a test.
 */
#include "exec/exec_mod_hooks.h"

namespace {

void no_dispatch_hook(uint32_t) {}
void no_function_entry_hook(CPUState*, uint32_t) {}

}  // namespace

ExecModHooks g_exec_mod_hooks{no_dispatch_hook, no_function_entry_hook};

void exec_set_mod_hooks(const ExecModHooks& hooks) {
    // Both slots are replaced: a null member drops the hook set earlier.
    g_exec_mod_hooks.on_dispatch = hooks.on_dispatch ? hooks.on_dispatch : no_dispatch_hook;
    g_exec_mod_hooks.function_entry = hooks.function_entry ? hooks.function_entry : no_function_entry_hook;
}
