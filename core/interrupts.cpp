#include "core/interrupts.h"

#include "core/memory.h"
#include "diag/trace_hooks.h"

jmp_buf exception_jmpbuf;
void* g_exception_owner_fiber = nullptr;
int32_t g_pending_exception_longjmp = 0;
uint64_t g_exc_setjmp_epoch = 0;

static uint32_t* s_cause_ptr = nullptr;
static int s_in_exception = 0;

void psx_irq_raise(uint32_t line, uint32_t detail) {
    i_stat |= 1u << (line & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(line, detail);
}

void psx_irq_refresh_cause_ip2() {
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & 0x7FFu)
        *s_cause_ptr |= 0x400u;
    else
        *s_cause_ptr &= ~0x400u;
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

int psx_get_in_exception() { return s_in_exception; }

// Scheduled events are not modelled yet: no VBlank, no sample event.
uint32_t interrupts_cycles_to_vblank() { return 0xFFFFFFFFu; }
void interrupts_advance_cycles(uint32_t) {}
void interrupts_service_scheduled_events() {}
uint32_t psx_spu_sample_event_cycles_to_next() { return 0xFFFFFFFFu; }
void psx_spu_sample_event_service() {}
void psx_idle_forget_after_restore() {}
