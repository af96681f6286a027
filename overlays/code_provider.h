// The table through which the runtime asks for overlay compilation, without
// knowing how it is done; background compilation is its one implementation.
#pragma once

struct CodeProvider {
    const char* name;
    int (*configured)();
    int (*request)();  // 1 when a compile run was started
    int (*busy)();
    void (*poll)();    // main thread, once per VBlank
};

// The provider in use; usable before code_provider_init. Callers treat a null
// pointer or member as absent.
const CodeProvider* code_provider_active();
// Resolves the back-end once more and makes background compilation the provider.
void code_provider_init(const char* backend_wish, int gcc_toolchain);

// Loaded overlay functions that may run natively (valid candidates).
int overlay_loader_registered_count();
