// The trusted plug-ins compiled into the program. The runtime registers them
// when it starts (a registration that is already there stays as it is).
#pragma once

void psx_register_builtin_speed_plugins();
void psx_register_builtin_pgxp_plugin();
void psx_register_builtin_bezel_plugin();
