// Interrupt lines and the Cause mirror.
#pragma once
#include <csetjmp>
#include <cstdint>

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

// The return from a guest exception handler: exception_jmpbuf, armed on the
// fiber g_exception_owner_fiber. An escape requested on another fiber parks its
// value in g_pending_exception_longjmp and switches to the owner fiber.
extern jmp_buf exception_jmpbuf;
extern void* g_exception_owner_fiber;
extern int32_t g_pending_exception_longjmp;
extern uint64_t g_exc_setjmp_epoch;
