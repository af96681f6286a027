#include "core/interrupts.h"

#include "core/dma.h"
#include "core/memory.h"
#include "core/timers.h"
#include "devices/sio.h"
#include "disc/cdrom.h"
#include "diag/trace_hooks.h"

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

// Delivery is not built yet: a check point takes nothing.
void psx_check_interrupts(CPUState*) {}

uint32_t cycles_to_next_event() {
    const uint32_t mask = i_mask;
    uint32_t m = (mask & 1u) ? interrupts_cycles_to_vblank() : 0xFFFFFFFFu;
    uint32_t q = timers_cycles_to_irq(mask);
    if (q < m) m = q;
    q = cdrom_cycles_to_irq(mask);
    if (q < m) m = q;
    q = dma_cycles_to_irq(mask);
    if (q < m) m = q;
    q = sio_cycles_to_irq(mask);
    return q < m ? q : m;
}
