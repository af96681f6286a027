// The native-overlay machinery, prepared once before the BIOS and disc are
// resolved: capture store, compiled-overlay cache, compiler command and the
// loader keyed by the game's code-generation fingerprint. May throw.
#pragma once
#include "app/launch_values.h"

void setup_native_overlays(int argc, char** argv, const OverlaySetupValues& values);
