/*
 * Gathers the execution side's entry points in one constant table and passes its address to the
 * core, adding only a small wrapper that joins the interpreter's two restore steps.
 */
#include "exec/exec_connect.h"

#include "core/exec_port.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dispatch_reach.h"
#include "exec/ls_shadow.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_fiber.h"
#include "exec/psx_scheduler.h"

static void resync_after_restore() {
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

void psx_exec_connect() {
    // Filled by position, so the order must match PsxExecPort's members; static keeps the address
    // valid after the return.
    static const PsxExecPort k_port = {psx_dispatch,           psx_hle_scheduler_enabled, psx_sched_current_tcb,
                                       psx_sched_set_current_tcb, psx_sched_save_context, psx_fiber_current,
                                       psx_fiber_switch,       ls_note_exception_entry,   ls_read_hook,
                                       ls_write_hook,          resync_after_restore,      psx_dispatch_runs_live};
    psx_exec_port_install(&k_port);
}
