#include "app/machine_wiring.h"

#include "diag/diag_hooks_install.h"
#include "diag/machine_probe.h"
#include "exec/exec_connect.h"
#include "host/audio/audio_trace.h"
#include "overlays/overlay_capture.h"
#include "state/state_hooks.h"

void psx_wire_machine() {
    psx_exec_connect();
    diag_hooks_install();
    audio_trace_hooks_install();
    state_hooks_install();
    // Overlay capture; the native loader is not built, so its slots keep their stand-ins.
    overlay_capture_hooks_install();
    // The diagnostics read the machine through their probe table.
    diag_probe_install_machine();
}
