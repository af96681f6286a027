// The BIOS back-ends this build links. The build names each generated back-end
// by its prefix in VANDREL_BIOS_BACKENDS, as a list "X(OpenBIOS) X(Other)"; the
// generated sources define <prefix>_psx_bios_backend. With no list the registry
// is empty: no BIOS image is recognised and nothing can be dispatched.
#include "exec/psx_bios_backend.h"

#ifndef VANDREL_BIOS_BACKENDS
#define VANDREL_BIOS_BACKENDS
#endif

#define X(prefix) extern const PsxBiosBackend prefix##_psx_bios_backend;
VANDREL_BIOS_BACKENDS
#undef X

// The null behind the list keeps the array non-empty; it is not counted.
const PsxBiosBackend* const psx_bios_registry[] = {
#define X(prefix) &prefix##_psx_bios_backend,
    VANDREL_BIOS_BACKENDS
#undef X
    nullptr};
const uint32_t psx_bios_registry_count = sizeof psx_bios_registry / sizeof psx_bios_registry[0] - 1;
