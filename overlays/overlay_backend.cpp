// The compiler tier of overlay libraries.
#include "overlays/overlay_backend.h"

#include <cstring>

#include "platform/psx_env.h"

static int s_active = 0;

// The wish a text names; -1 when it names none.
static int classify(const char* text) {
    if (!std::strcmp(text, "gcc")) return OVERLAY_BACKEND_GCC;
    if (!std::strcmp(text, "tcc")) return OVERLAY_BACKEND_TCC;
    if (!std::strcmp(text, "auto-no-gcc")) return OVERLAY_BACKEND_AUTO_NO_GCC;
    if (!std::strcmp(text, "auto")) return OVERLAY_BACKEND_AUTO;
    return -1;
}

int overlay_backend_resolve(const char* wish, int gcc_toolchain) {
    int want = OVERLAY_BACKEND_AUTO;
    if (wish && *wish) {
        const int named = classify(wish);
        if (named >= 0) want = named;
    }
    // A value the override does not know leaves the configured wish in force.
    if (const char* env = psx_env_nonempty("PSX_OVERLAY_BACKEND")) {
        const int named = classify(env);
        if (named >= 0) want = named;
    }
    int code = OVERLAY_BACKEND_TCC;
    if (want == OVERLAY_BACKEND_GCC || (want == OVERLAY_BACKEND_AUTO && gcc_toolchain)) code = OVERLAY_BACKEND_GCC;
    s_active = code;
    return code;
}

const char* overlay_backend_name(int code) {
    switch (code) {
    case OVERLAY_BACKEND_GCC: return "gcc";
    case OVERLAY_BACKEND_TCC: return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
    default: return "auto";
    }
}

int overlay_backend_active() { return s_active; }
