#include "diag/debug_commands_machine.h"

void debug_server_install_machine_commands() {
    debug_server_add_commands(debug_commands_cdrom);
    debug_server_add_commands(debug_commands_core_devices);
    debug_server_add_commands(debug_commands_serial);
    debug_server_add_commands(debug_commands_sound);
    debug_server_add_commands(debug_commands_switches);
}
