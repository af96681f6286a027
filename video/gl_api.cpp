// The GL entry-point table and its loader.
#include "video/gl_api.h"

#include <cstring>

// The pointer's type comes from the prototype in the GL header; it stays null until gl_api_load
// runs.
#define VANDREL_GL_DEFINE(name) decltype(&::name) p_##name = nullptr;
VANDREL_GL_REQUIRED(VANDREL_GL_DEFINE)
VANDREL_GL_OPTIONAL(VANDREL_GL_DEFINE)
#undef VANDREL_GL_DEFINE

namespace {

// Borrowed, not copied: the name must stay valid during later loads, and it stays hidden until
// replaced.
const char* s_hidden = nullptr;

void* lookup(const char* name) {
    if (s_hidden && std::strcmp(s_hidden, name) == 0) return nullptr;
    return SDL_GL_GetProcAddress(name);
}

}  // namespace

void gl_api_hide_for_test(const char* name) { s_hidden = name; }

int gl_api_load(const char** missing) {
    const char* first_missing = nullptr;
// Loading goes on after a miss, so the remaining pointers are still set; the first miss in list
// order is reported.
#define VANDREL_GL_LOAD_REQUIRED(name)                                                 \
    p_##name = reinterpret_cast<decltype(&::name)>(lookup(#name));                     \
    if (!p_##name && !first_missing) first_missing = #name;
// A missing timer query leaves its pointer null without failing the load.
#define VANDREL_GL_LOAD_OPTIONAL(name) p_##name = reinterpret_cast<decltype(&::name)>(lookup(#name));
    VANDREL_GL_REQUIRED(VANDREL_GL_LOAD_REQUIRED)
    VANDREL_GL_OPTIONAL(VANDREL_GL_LOAD_OPTIONAL)
#undef VANDREL_GL_LOAD_REQUIRED
#undef VANDREL_GL_LOAD_OPTIONAL
    if (missing) *missing = first_missing;
    return first_missing ? 0 : 1;
}
