// What the machine core asks of the execution side: interrupt delivery runs the
// guest's handler through the dispatcher and switches BIOS threads through the
// scheduler and the thread fibers; the bus feeds the load/store shadow; a state
// restore drops the interpreter's pending load. The execution side fills this
// port when it is connected (psx_exec_connect); until then a dispatch runs
// nothing and runs nowhere, there is one thread and no fiber, and the shadow
// sees nothing.
#pragma once
#include <cstdint>

struct CPUState;

struct PsxExecPort {
    void (*dispatch)(CPUState* ctx, uint32_t address) = nullptr;
    int (*hle_scheduler_enabled)() = nullptr;
    uint32_t (*sched_current_tcb)(CPUState* ctx) = nullptr;
    void (*sched_set_current_tcb)(CPUState* ctx, uint32_t tcb) = nullptr;
    void (*sched_save_context)(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) = nullptr;
    void* (*fiber_current)() = nullptr;
    void (*fiber_switch)(void* fiber) = nullptr;
    // Load/store shadow: every guest exception entry, and the bus's accesses
    // while it records (value is what the bus read) or replays.
    void (*note_exception_entry)() = nullptr;
    uint32_t (*ls_read)(uint32_t address, uint32_t size, uint32_t value) = nullptr;
    void (*ls_write)(uint32_t address, uint32_t size, uint32_t value) = nullptr;
    // After a machine-state restore: the interpreter drops its pending load and
    // re-bases its interrupt-poll counters.
    void (*resync_after_restore)() = nullptr;
    // Whether the dispatcher's decision has a back-end take address on the live
    // machine (a RAM mirror runs as the RAM it mirrors): a delivery returns
    // only there.
    int (*can_run)(uint32_t address) = nullptr;
};

// Never null members: each empty slot holds a stand-in that does nothing.
extern PsxExecPort g_psx_exec_port;

// Takes the non-null members of port; null restores every stand-in.
void psx_exec_port_install(const PsxExecPort* port);
