// State shared by the interrupt controller's files (check, delivery, VBlank);
// not part of the interface.
#pragma once
#include <cstdint>

#include "core/device_ports.h"
#include "core/interrupts.h"
#include "core/irq_check_inline.h"

struct CPUState;

extern int32_t in_exception;
extern int32_t dispatch_count;                 // checks since the last VBlank
extern uint32_t cycles_since_vblank;
extern int32_t last_sio_seq_seen;
extern uint64_t last_sio_progress_cycle;

extern uint32_t s_compiled_interrupt_resume_pc;
extern int32_t s_defer_switch_pending;
extern uint32_t s_defer_switch_from;
extern uint32_t s_defer_switch_target;
extern uint64_t total_checks;

// Delivery-gate diagnostics shared with the query functions.
extern uint64_t s_need_defer, s_need_irq, s_skip_none, s_skip_sr, s_skip_cooldown, s_skip_nested;
extern uint64_t s_irq_path_entry, s_irq_path_fast_sr, s_irq_path_fast_none, s_irq_path_eval;

// Raises every due VBlank (nothing while a handler runs).
void irq_deliver_due_vblanks();
// The serial port's transfer sequence moved to n: remembers when.
void irq_note_sio_moved(int32_t n);

// Serial-port progress: remembers when the transfer sequence last moved.
// Inline, like the two below: the device scheduler runs them on every step.
inline void irq_note_sio_progress() {
    const int32_t n = psx_sio_seq_now();
    if (n != last_sio_seq_seen) irq_note_sio_moved(n);
}

inline uint32_t irq_cycles_to_vblank() {
    return cycles_since_vblank >= vblank_cycles ? 0 : vblank_cycles - cycles_since_vblank;
}

// interrupts_service_scheduled_events: the delivery is called only when a
// VBlank is due and no handler runs.
inline void irq_service_scheduled_events() {
    irq_note_sio_progress();
    if (!in_exception && cycles_since_vblank >= vblank_cycles) irq_deliver_due_vblanks();
}
// Re-bases the serial-port progress on the current sequence and cycle.
void irq_sio_progress_rebase();
// The installed mid-frame audio pump, or null; read on every scheduler step.
extern void (*g_midframe_audio_pump)();
inline void (*psx_midframe_audio_pump())() { return g_midframe_audio_pump; }

// Which registers to keep after a handler (PSX_SAME_THREAD_RESTORE policies).
struct IrqRestoreInput {
    int policy;      // 0 to 3
    int32_t reason;  // escape reason after the handler
    uint32_t epc;    // EPC written at delivery
    uint32_t exit_pc;  // pc word after the handler
    int same_thread;
};
// KEEP: the handler's registers stay; RESTORE: put back (no resumable PC);
// RESTORE_SAME: put back, decided by the same-thread or same-PC rule;
// TOP_LEVEL_RETURN: put back and return to the top-level resume PC or the caller.
enum IrqRestoreRule { IRQ_KEEP, IRQ_RESTORE, IRQ_RESTORE_SAME, IRQ_TOP_LEVEL_RETURN };
IrqRestoreRule irq_restore_rule(const IrqRestoreInput& in);

// Whether idle-loop skipping was asked for yet, and its answer.
extern int g_irq_idle_read;
extern int g_irq_idle_on;
// Brings the running count of fast checks up to the count of checks that
// found nothing to do.
void irq_fast_checks_fold();
// Counts a check that found nothing to do in full; true when the count has
// reached a multiple of the host poll period.
bool irq_fast_count_one();
// Recomputes g_irq_check_due; called wherever one of its reasons changes.
void irq_check_due_refresh();
