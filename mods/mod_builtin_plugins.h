// The trusted plug-ins compiled into the program. Each file registers its own
// from a static constructor, so they are there before main, for the runtime
// and for any resolver alike; calling a registration again changes nothing (a
// registration that is already there stays as it is).
#pragma once

void psx_register_builtin_speed_plugins();
void psx_register_builtin_pgxp_plugin();
void psx_register_builtin_bezel_plugin();
