#include "app/machine_wiring.h"

#include "diag/machine_probe.h"
#include "exec/exec_connect.h"

void psx_wire_machine() {
    psx_exec_connect();
    // The diagnostics read the machine through their probe table.
    diag_probe_install_machine();
}
