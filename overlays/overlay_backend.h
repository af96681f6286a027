// Which compiler tier builds overlay libraries: the configured wish, the
// PSX_OVERLAY_BACKEND override and whether a C compiler is on PATH.
#pragma once

enum : int {
    OVERLAY_BACKEND_AUTO = 0,
    OVERLAY_BACKEND_GCC = 1,
    OVERLAY_BACKEND_TCC = 3,
    OVERLAY_BACKEND_AUTO_NO_GCC = 4,
};

// The effective tier (gcc or tcc) for a wish (null or empty: auto) and the
// toolchain flag; remembered as the active tier.
int overlay_backend_resolve(const char* wish, int gcc_toolchain);
const char* overlay_backend_name(int code);
// The last effective tier; 0 before the first resolution.
int overlay_backend_active();
