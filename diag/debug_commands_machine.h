// The command families that read device modules. The diagnostics sit below
// the devices, so these live in object files of their own that only a program
// linking the whole machine pulls in, through the start-up's call of
// debug_server_install_machine_commands.
#pragma once
#include <cstddef>

#include "diag/debug_server_internal.h"

const DebugCommand* debug_commands_capture(size_t* count);
const DebugCommand* debug_commands_gpu(size_t* count);
const DebugCommand* debug_commands_widescreen(size_t* count);
const DebugCommand* debug_commands_dispatch(size_t* count);
const DebugCommand* debug_commands_dirty_ram(size_t* count);
const DebugCommand* debug_commands_overlays(size_t* count);
const DebugCommand* debug_commands_cdrom(size_t* count);
const DebugCommand* debug_commands_core_devices(size_t* count);
const DebugCommand* debug_commands_serial(size_t* count);
const DebugCommand* debug_commands_sound(size_t* count);
const DebugCommand* debug_commands_spu_shadow(size_t* count);
const DebugCommand* debug_commands_switches(size_t* count);
const DebugCommand* debug_commands_freeze_check(size_t* count);

// Adds the families above to the server's table.
void debug_server_install_machine_commands();
