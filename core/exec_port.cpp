#include "core/exec_port.h"

#include "core/hook_slot.h"

static void no_dispatch(CPUState*, uint32_t) {}
static int no_hle_scheduler() { return 0; }
static uint32_t no_current_tcb(CPUState*) { return 0; }
static void no_set_current_tcb(CPUState*, uint32_t) {}
static void no_save_context(CPUState*, uint32_t, uint32_t) {}
static void* no_fiber() { return nullptr; }
static void no_fiber_switch(void*) {}
static void no_note() {}
// Hands back the value the bus read, so guest loads are unchanged while no shadow is connected.
static uint32_t no_ls_read(uint32_t, uint32_t, uint32_t value) { return value; }
static void no_ls_write(uint32_t, uint32_t, uint32_t) {}
static int runs_nowhere(uint32_t) { return 0; }

// Initialised by position: the order must match the members of PsxExecPort. no_note appears twice,
// for note_exception_entry and resync_after_restore.
static const PsxExecPort k_empty = {no_dispatch,     no_hle_scheduler, no_current_tcb, no_set_current_tcb,
                                    no_save_context, no_fiber,         no_fiber_switch, no_note,
                                    no_ls_read,      no_ls_write,      no_note,         runs_nowhere};

PsxExecPort g_psx_exec_port = k_empty;

void psx_exec_port_install(const PsxExecPort* port) {
    g_psx_exec_port = k_empty;
    if (!port) return;
    psx_hook_take(g_psx_exec_port.dispatch, port->dispatch);
    psx_hook_take(g_psx_exec_port.hle_scheduler_enabled, port->hle_scheduler_enabled);
    psx_hook_take(g_psx_exec_port.sched_current_tcb, port->sched_current_tcb);
    psx_hook_take(g_psx_exec_port.sched_set_current_tcb, port->sched_set_current_tcb);
    psx_hook_take(g_psx_exec_port.sched_save_context, port->sched_save_context);
    psx_hook_take(g_psx_exec_port.fiber_current, port->fiber_current);
    psx_hook_take(g_psx_exec_port.fiber_switch, port->fiber_switch);
    psx_hook_take(g_psx_exec_port.note_exception_entry, port->note_exception_entry);
    psx_hook_take(g_psx_exec_port.ls_read, port->ls_read);
    psx_hook_take(g_psx_exec_port.ls_write, port->ls_write);
    psx_hook_take(g_psx_exec_port.resync_after_restore, port->resync_after_restore);
    psx_hook_take(g_psx_exec_port.can_run, port->can_run);
}
