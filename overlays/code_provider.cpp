// The code provider: background compilation behind the provider table.
#include "overlays/code_provider.h"

#include "overlays/autocompile.h"
#include "overlays/overlay_backend.h"

static const CodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                                   autocompile_poll_main};
// Set statically, so code_provider_active returns a usable table even before code_provider_init.
static const CodeProvider* s_active = &s_gcc;

const CodeProvider* code_provider_active() { return s_active; }

// The arguments only reach the back-end resolution; whatever it settles on, the provider is the
// same table.
void code_provider_init(const char* backend_wish, int gcc_toolchain) {
    overlay_backend_resolve(backend_wish, gcc_toolchain);
    s_active = &s_gcc;
}
