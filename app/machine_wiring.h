// The one place where the layers are wired together: the machine core's ports
// and hook slots and the execution side's hook slots are filled with the
// modules above them. The program, the runners and the test fixtures that run
// the whole machine call it once, before the guest starts.
#pragma once

void psx_wire_machine();

// Fills the diagnostics' probe table (diag/machine_probe.h); part of the above.
void psx_wire_diag_probe();
