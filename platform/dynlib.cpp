/*
 * Wraps the dlopen family and keeps the reason of the last failed open for each thread.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

// A successful open does not reset this, so it is meaningful only right after
// platform_library_open returned null.
static thread_local const char* s_last_error = "";

void* platform_library_open(const char* path) {
    if (!path || !*path) {
        s_last_error = "empty library path";
        return nullptr;
    }
    // Local binding: two loaded libraries never resolve each other's symbols.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* e = dlerror();
        s_last_error = e ? e : "cannot open library";
    }
    return library;
}

void* platform_library_symbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    // Clears any error pending from an earlier call.
    dlerror();
    return dlsym(library, name);
}

void platform_library_close(void* library) {
    if (library) dlclose(library);
}

const char* platform_library_error() { return s_last_error; }
