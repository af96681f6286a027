// Background compilation is not built yet: an inert stand-in with the real
// signatures; no compiler is configured.
#include "overlays/code_provider.h"

CodeProvider* code_provider_active() { return nullptr; }
void autocompile_shutdown() {}
