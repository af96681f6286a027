// The VBlank event: one per field period on interrupt line 0, held back while a
// handler runs and while a memory-card exchange keeps making progress.
#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/timers.h"

uint32_t vblank_cycles = PSX_VBLANK_CYCLES_60HZ;
uint32_t cycles_since_vblank = 0;
uint64_t g_vblank_raise_count = 0;
int32_t last_sio_seq_seen = 0;
uint64_t last_sio_progress_cycle = 0;

void (*g_midframe_audio_pump)() = nullptr;

// A transfer sequence still for this many field periods no longer holds the VBlank back.
enum : uint32_t { CARD_HOLD_PERIODS = 10 };

void irq_sio_progress_rebase() {
    last_sio_seq_seen = psx_sio_seq_now();
    last_sio_progress_cycle = psx_get_cycle_count();
}

void irq_note_sio_moved(int32_t n) {
    last_sio_seq_seen = n;
    last_sio_progress_cycle = psx_get_cycle_count();
}

// A card exchange that moved within the last ten periods holds the VBlank.
static int card_exchange_holds_vblank() {
    if (!g_psx_sio_ops.card_protocol_active()) return 0;
    uint64_t now = psx_get_cycle_count();
    // A clock at or behind the noted cycle counts as no idle time; the unsigned difference would
    // wrap to a huge value and end the hold.
    uint64_t idle = now > last_sio_progress_cycle ? now - last_sio_progress_cycle : 0;
    // With a period of 1000 cycles, an idle time of 9999 still holds the VBlank and 10000 lets it
    // go.
    return idle < uint64_t{CARD_HOLD_PERIODS} * vblank_cycles;
}

void irq_deliver_due_vblanks() {
    if (in_exception) return;
    // Several periods can pass during a handler or a hold, and each gets its own pass. With a
    // period of 1000 and 2300 cycles counted, two passes run and 300 stay towards the next VBlank.
    while (cycles_since_vblank >= vblank_cycles) {
        // Returning before the subtraction keeps the period due, so a later service call tries
        // again.
        if (card_exchange_holds_vblank()) return;
        cycles_since_vblank -= vblank_cycles;
        dispatch_count = 0;
        uint32_t now = static_cast<uint32_t>(psx_get_cycle_count());
        g_psx_diag.event_ring_record_aux(EVENT_RING_DEQ, 16, now);
        g_psx_diag.event_ring_record_aux(EVENT_RING_ENQ, 16, now + vblank_cycles);
        i_stat |= 1u;
        // The new line must reach the due word here, or the inline check would go on counting
        // itself without seeing it.
        psx_irq_refresh_cause_ip2();
        g_psx_diag.device_trace_note(PSX_IRQ_VBLANK, 0);
        g_vblank_raise_count++;
        g_psx_diag.event_ring_record(EVENT_RING_ISTAT_RAISE, 0);
        g_psx_gpu_ops.vblank_tick();
        if (g_midframe_audio_pump) g_midframe_audio_pump();
    }
}

uint32_t interrupts_cycles_to_vblank() { return irq_cycles_to_vblank(); }

void interrupts_advance_cycles(uint32_t n) {
    cycles_since_vblank += n;
    irq_service_scheduled_events();
}

void interrupts_service_scheduled_events() { irq_service_scheduled_events(); }

void psx_set_midframe_audio_pump(void (*fn)()) { g_midframe_audio_pump = fn; }

uint32_t interrupts_get_cycles_since_vblank() { return cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t v) { cycles_since_vblank = v; }

uint32_t cycles_to_next_event() {
    const uint32_t mask = i_mask;
    // All ones stands for no event. The VBlank takes part only while its line is enabled, and
    // gives 0 when already due.
    uint32_t m = 0xFFFFFFFFu;
    if (mask & 1u) m = interrupts_cycles_to_vblank();
    uint32_t q = timers_cycles_to_irq(mask);
    if (q < m) m = q;
    q = psx_device(PSX_DEV_CDROM).cycles_to_event(mask);
    if (q < m) m = q;
    q = dma_cycles_to_irq(mask);
    if (q < m) m = q;
    q = psx_device(PSX_DEV_SIO).cycles_to_event(mask);
    if (q < m) m = q;
    return m;
}
