/*
 * Hands the server the function behind each command family that the header declares; each returns
 * a table and its length, so a new device family needs its declaration there and a line in this
 * list to be added with the others.
 */
#include "diag/debug_commands_machine.h"

void debug_server_install_machine_commands() {
    debug_server_add_commands(debug_commands_capture);
    debug_server_add_commands(debug_commands_gpu);
    debug_server_add_commands(debug_commands_widescreen);
    debug_server_add_commands(debug_commands_dispatch);
    debug_server_add_commands(debug_commands_dirty_ram);
    debug_server_add_commands(debug_commands_overlays);
    debug_server_add_commands(debug_commands_cdrom);
    debug_server_add_commands(debug_commands_core_devices);
    debug_server_add_commands(debug_commands_serial);
    debug_server_add_commands(debug_commands_sound);
    debug_server_add_commands(debug_commands_spu_shadow);
    debug_server_add_commands(debug_commands_freeze_check);
    debug_server_add_commands(debug_commands_switches);
}
