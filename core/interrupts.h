// Interrupt lines, the Cause mirror, the interrupt check points with exception
// delivery, and the VBlank and SPU sample events.
//
// Guest interrupts are taken only at check points. A deliverable interrupt runs
// the guest's own exception handler as a nested dispatch inside the check; the
// handler's RFE (or a state restore or thread switch inside it) comes back to
// the check through exception_jmpbuf. A BIOS thread switch made by the handler
// leaves through the run loop's jump buffer, at once or at a later check.
#pragma once
#include <csetjmp>
#include <cstdint>

#include "core/device_ports.h"
#include "core/psx_cycles.h"
#include "core/trace_ring.h"

struct CPUState;

enum PsxIrqLine : uint32_t {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_SIO = 7,
    PSX_IRQ_SPU = 9,
};

enum : uint32_t {
    PSX_EXC_SENTINEL = 0x80000048u,  // resume address of a delivery without a resumable PC
    PSX_EXC_BEV_VECTOR = 0xBFC00180u,
    PSX_IRQ_COOLDOWN_SHORT = 0x80u,
    PSX_IRQ_COOLDOWN_LONG = 0x2000u,
    PSX_IRQCTX_RING_SIZE = 4096u,
    PSX_VBLANK_CYCLES_60HZ = 564480u,
    PSX_VBLANK_CYCLES_50HZ = 677376u,
    PSX_SPU_SAMPLE_CYCLES = 768u,
};

// 1 unless pc is 0 or the exception sentinel: the sentinel is never dispatched.
inline int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXC_SENTINEL; }

// Why a handler was left (g_exc_escape_reason).
enum PsxExcEscapeReason : int32_t {
    PSX_EXC_ESC_NONE = 0,
    PSX_EXC_ESC_RFE = 1,
    PSX_EXC_ESC_SYSCALL_SWITCH = 2,
    PSX_EXC_ESC_NO_RESUME_PC = 3,
};

// ---- raising and mirroring ----

// The only way to raise an interrupt line: sets I_STAT bit (line mod 32),
// refreshes Cause IP2 and notes the raise in the device trace.
void psx_irq_raise(uint32_t line, uint32_t detail);
// Cause bit 10 = (I_STAT & I_MASK & 0x7FF) != 0, when a Cause word is registered.
void psx_irq_refresh_cause_ip2();
void psx_irq_set_cause_ptr(uint32_t* cause);
// The save-state service's poll, run first at every interrupt check with the
// CPU and a PC the guest may resume at; the save-state module installs it when
// it is configured. Null: nothing to poll.
typedef void (*PsxSavestatePollFn)(CPUState* ctx, uint32_t pc);
void psx_irq_set_savestate_poll(PsxSavestatePollFn fn);

// ---- check points ----

void psx_check_interrupts(CPUState* ctx);
// The check with pc as the address compiled code resumes at.
void psx_check_interrupts_at(CPUState* ctx, uint32_t pc);
// The same, skipped when a check at this pc was already made at this cycle.
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
// Whether a check would act now (native overlay wrappers ask before calling it).
int psx_interrupt_delivery_needed(CPUState* ctx);

// ---- leaving a handler ----

// Right after RFE: marks the handler as done; returns in_exception.
int psx_rfe_mark_escape();
// Before dispatching the pc word: leaves the nested run when an RFE is pending.
void psx_rfe_escape_check(CPUState* ctx);
[[noreturn]] void psx_exception_longjmp();
// After a guest state restore inside a handler; returns 0 when no handler runs.
int psx_restore_state_escape();
[[noreturn]] void deferred_exception_longjmp(int value);

// ---- delivery state ----

extern jmp_buf exception_jmpbuf;
extern void* g_exception_owner_fiber;
extern int32_t g_pending_exception_longjmp;
extern uint64_t g_exc_setjmp_epoch;
extern int32_t g_exc_escape_reason;
extern int32_t g_rfe_escape_pending;
extern uint32_t g_exception_real_epc;
extern int32_t exception_nest_depth;
extern uint64_t exception_entries_total;
extern uint64_t exception_reentry_blocks;
extern uint64_t post_exception_cooldown_until;

// ---- resume latches and queries ----

void psx_irq_arm_compiled_resume_pc(uint32_t pc);
uint32_t psx_last_irq_check_pc();
uint32_t psx_compiled_irq_resume_pc();
uint64_t psx_last_irq_check_cycle();
uint64_t psx_interrupt_total_checks();
int32_t psx_interrupt_fast_maintenance();
// Sets that count (and the inline checks' share of it) to count.
void psx_interrupt_fast_maintenance_set(int32_t count);
// Nonzero while a guest exception handler runs.
int psx_get_in_exception();
uint64_t psx_exception_setjmp_epoch();
uint32_t psx_irq_resume_context_snapshot_site();
uint32_t psx_irq_resume_context_snapshot_pc();
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe();
void psx_irq_clear_resume_latches();
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump();

// Diagnostics; each out-parameter may be null.
void psx_get_freeze_diag(uint64_t* total_checks, int32_t* dispatch_count, int32_t* in_exception,
                         uint64_t* cooldown_left, uint64_t* entries_total, uint64_t* reentry_blocks);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested);
// Interrupt checks that found a deliverable interrupt held back, by reason:
// a nested exception, a pending RFE escape, an escape reason, IEc clear.
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* total_checks, uint64_t* eval, uint64_t* deliver);

// One record per delivery, for the debug server and the self-check.
struct IrqCtxRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t istat, imask, sr;
    uint32_t d44;
    uint32_t cdrom_active;
    uint32_t vblank;
    int32_t dma_depth;
    uint32_t take_pc;
    uint32_t real_epc;
    uint32_t exit_pc;
    uint32_t exit_reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_saved, v1_exit, v1_saved, ra_exit, ra_saved;
    uint32_t redirects;
    uint32_t entry_sp;
    uint32_t pump_site;
    uint32_t reserved;
};
// One record per delivery; the ring's total counts the deliveries.
extern TraceRing<IrqCtxRecord, PSX_IRQCTX_RING_SIZE> g_irqctx_ring;
// Prints the newest delivery that had VBlank pending (nothing when none).
void interrupts_log_last_vblank_irqctx(const char* tag);

extern uint64_t g_irq_deliver_count;
extern uint64_t g_vblank_deliver_count;
extern uint64_t g_cdrom_deliver_count;
// Deliveries by interrupt line: each delivery counts every line it found pending.
enum : uint32_t { PSX_IRQ_LINES = 11 };
extern uint64_t g_irq_deliver_line_count[PSX_IRQ_LINES];

// ---- life cycle ----

void interrupts_init();
// After a machine-state load (I_STAT, I_MASK and the VBlank phase come from the state).
void interrupts_resync_after_restore();

// ---- VBlank and SPU sample events ----

extern uint32_t vblank_cycles;        // cycles per field: 60 Hz by default, 50 Hz for PAL
extern uint64_t g_vblank_raise_count;

// Stepped by the device scheduler like devices: cycles to the next event
// (0 due, 0xFFFFFFFF none), and the step.
uint32_t interrupts_cycles_to_vblank();
void interrupts_advance_cycles(uint32_t n);
// Notes serial-port progress and raises every due VBlank.
void interrupts_service_scheduled_events();
// The SPU sample event, asked and stepped on every scheduler step: armed while
// PSX_SPU_SAMPLE_EVENTS is not "0", a mid-frame audio pump is installed and
// SPUCNT enables SPU interrupts. The common answers are decided inline; every
// query and step is counted for the diagnostics.
extern int g_spu_sample_events_switch;  // -1 until the switch is read
extern void (*g_midframe_audio_pump)();
extern uint64_t g_spu_sample_deadline_queries, g_spu_sample_mode_rejects, g_spu_sample_pump_null_rejects,
    g_spu_sample_ctrl_rejects, g_spu_sample_enabled_queries;
extern uint32_t g_spu_sample_last_query_phase, g_spu_sample_last_query_delta;
extern uint64_t g_spu_sample_service_checks, g_spu_sample_enabled_services;
extern uint32_t g_spu_sample_last_service_phase;
extern uint64_t g_spu_sample_raw_boundaries, g_spu_sample_deferred_mismatches, g_spu_sample_service_pumps;
int psx_spu_sample_events_switch_read();
uint32_t psx_spu_sample_event_cycles_to_next_armed();
// A step with the pump installed that is enabled or lands on the folded clock's boundary.
void psx_spu_sample_event_service_due(bool enabled, uint32_t phase);
inline bool psx_spu_sample_events_on() {
    return (g_spu_sample_events_switch >= 0 ? g_spu_sample_events_switch : psx_spu_sample_events_switch_read()) != 0;
}
inline uint32_t psx_spu_sample_event_cycles_to_next() {
    ++g_spu_sample_deadline_queries;
    if (!psx_spu_sample_events_on()) {
        ++g_spu_sample_mode_rejects;
        return 0xFFFFFFFFu;
    }
    if (!g_midframe_audio_pump) {
        ++g_spu_sample_pump_null_rejects;
        return 0xFFFFFFFFu;
    }
    if (!(psx_spu_ctrl_now() & 0x40u)) {
        ++g_spu_sample_ctrl_rejects;
        return 0xFFFFFFFFu;
    }
    return psx_spu_sample_event_cycles_to_next_armed();
}
inline void psx_spu_sample_event_service() {
    ++g_spu_sample_service_checks;
    if (!g_midframe_audio_pump || !psx_spu_sample_events_on()) return;
    const bool enabled = (psx_spu_ctrl_now() & 0x40u) != 0;
    const uint32_t phase = static_cast<uint32_t>(psx_cycle_count % PSX_SPU_SAMPLE_CYCLES);
    if (enabled || phase == 0) psx_spu_sample_event_service_due(enabled, phase);
}
void psx_set_midframe_audio_pump(void (*fn)());
uint32_t interrupts_get_cycles_since_vblank();
void interrupts_set_cycles_since_vblank(uint32_t v);
// The next interrupt the guest can see under the current I_MASK.
uint32_t cycles_to_next_event();

