// Interrupt lines and the Cause mirror.
#pragma once
#include <cstdint>

enum : uint32_t {
    PSX_EXC_SENTINEL = 0x80000048u,  // resume address of a delivery without a resumable PC
};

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

// The only way to raise an interrupt line: sets I_STAT bit (line mod 32),
// refreshes Cause IP2 and notes the raise in the device trace.
void psx_irq_raise(uint32_t line, uint32_t detail);
// Cause bit 10 = (I_STAT & I_MASK & 0x7FF) != 0, when a Cause word is registered.
void psx_irq_refresh_cause_ip2();
void psx_irq_set_cause_ptr(uint32_t* cause);

// Nonzero while a guest exception handler runs.
int psx_get_in_exception();

// VBlank and SPU sample events, stepped by the device scheduler like devices.
// Queries answer the cycles to the next event (0 due, 0xFFFFFFFF none).
uint32_t interrupts_cycles_to_vblank();
void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events();
uint32_t psx_spu_sample_event_cycles_to_next();
void psx_spu_sample_event_service();

// Idle-loop detector: forget the candidate loop after a machine-state load.
void psx_idle_forget_after_restore();

struct CPUState;

// Interrupt check points. psx_check_interrupts delivers a pending enabled
// interrupt by running the guest handler nested; the _at form names the resume
// address for the duration of the check.
void psx_check_interrupts(CPUState* ctx);
void psx_check_interrupts_at(CPUState* ctx, uint32_t pc);
// 1 when a check was already made at this cycle for pc (low 29 bits).
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
// Leaves the running guest handler for the code that delivered it.
[[noreturn]] void psx_exception_longjmp();
// The handler executed RFE: set by psx_rfe_mark_escape, acted on by psx_rfe_escape_check.
extern int32_t g_rfe_escape_pending;
int psx_rfe_mark_escape();
void psx_rfe_escape_check(CPUState* ctx);
