// The table through which the runtime asks for overlay compilation.
#pragma once

struct CodeProvider {
    const char* name;
    int (*configured)();
    int (*request)();  // non-zero when the request was accepted
    int (*busy)();
    void (*poll)();
};

// The provider in use, or null when compilation is unavailable.
CodeProvider* code_provider_active();

// Loaded overlay functions that may run natively (valid candidates).
int overlay_loader_registered_count();

// Background compilation: stops the running job and joins its threads at shut-down.
void autocompile_shutdown();
