// Byte-exchange timing: a byte shifts for 1,088 cycles, one more can wait in
// the TX buffer, and a device's /ACK becomes visible 170 cycles after its byte
// completed, raising IRQ 7 when enabled. The scheduler steps these in chunks
// that never pass the next event.
#include "core/diag_hooks.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "devices/sio_internal.h"

// Moves byte exchanges through g_sio as cycles pass. sio_advance hands cycles to sio_walk, which
// counts down the shift and the pending /ACK and calls sio_complete_shift or sio_fire_ack when one
// falls due. A completed shift gives its byte to the device, turns the device's request for
// another byte into a delayed /ACK and starts the buffered byte. timing_active gates this path, so
// it must be set while a shift or /ACK is outstanding. The legacy countdown runs apart from it.
void sio_pacing_clear() {
    g_sio.timing_active = 0;
    g_sio.shift_active = 0;
    g_sio.shift_remaining = 0;
    g_sio.shift_byte = 0;
    g_sio.shift_ack_irq_en = 0;
    g_sio.tx_buffered = 0;
    g_sio.tx_buffer = 0;
    g_sio.tx_buffer_ack_irq_en = 0;
    g_sio.pending_ack = 0;
    g_sio.ack_remaining = 0;
    g_sio.pending_ack_irq_en = 0;
}

// Can only lower the flag; whoever starts a shift or an /ACK has to raise it.
void sio_timing_refresh() {
    if (!g_sio.shift_active && !g_sio.tx_buffered && !g_sio.pending_ack) g_sio.timing_active = 0;
}

static bool card_data_state(uint32_t s) { return s >= 10 && s <= 12; }

void sio_complete_shift() {
    uint8_t b = g_sio.shift_byte;
    // Tested before routing, because the device code may change the active device or the card
    // state.
    if (b == 0x01 && g_sio.active_device == SIO_DEV_CARD && card_data_state(g_mc.live.state))
        sio_diag_count(SIO_PC_PAD_SELECT_IN_CARD_DATA);
    sio_route_byte(b);
    g_sio.shift_active = 0;
    g_sio.shift_remaining = 0;
    sio_diag_count(SIO_PC_SHIFTS_DONE);
    g_sio.irq_pending_source = g_sio.active_device == SIO_DEV_CARD ? SIO_IRQ_SRC_CARD : SIO_IRQ_SRC_PAD;
    g_sio.irq_pending_slot = static_cast<uint8_t>(g_sio.selected_slot);
    g_sio.irq_pending_delay = SIO_ACK_DELAY;
    g_sio.irq_pending_mc_state = static_cast<uint8_t>(g_mc.live.state);
    g_sio.irq_pending_byte_seq = sio_trace_seq;
    // The device's request is taken out of STAT here: both paths below clear bit 7, and
    // sio_fire_ack sets it again after the delay.
    if (g_sio.stat & SIO_STAT_ACK) {
        g_sio.pending_ack = 1;
        g_sio.ack_remaining = SIO_ACK_DELAY;
        // Must be copied before the buffered byte's own enable overwrites shift_ack_irq_en further
        // down.
        g_sio.pending_ack_irq_en = g_sio.shift_ack_irq_en;
    }
    if (!g_sio.tx_buffered) {
        g_sio.stat = static_cast<uint16_t>((g_sio.stat & ~SIO_STAT_ACK) | 7);
        // With an /ACK still pending the flag stays up, or sio_advance would stop and the /ACK
        // would never fire.
        if (!g_sio.pending_ack) g_sio.timing_active = 0;
        return;
    }
    g_sio.shift_active = 1;
    g_sio.shift_remaining = SIO_BYTE_CYCLES;
    g_sio.shift_byte = g_sio.tx_buffer;
    g_sio.shift_ack_irq_en = g_sio.tx_buffer_ack_irq_en;
    g_sio.tx_buffered = 0;
    g_sio.stat = static_cast<uint16_t>((g_sio.stat & ~SIO_STAT_ACK) | 6);
    ++g_sio.bus_byte_index;
    sio_diag_count(SIO_PC_PROMOTIONS);
    if (g_sio.bus_owner == SIO_OWNER_CARD) sio_diag_count(SIO_PC_PROMOTIONS_CARD);
}

void sio_fire_ack() {
    g_sio.pending_ack = 0;
    g_sio.ack_remaining = 0;
    g_sio.stat |= SIO_STAT_ACK;
    g_sio.ack_visible_reads = 2;
    // The enable latched with the byte counts as well as the current CTRL bit; with neither, /ACK
    // shows in STAT but raises no interrupt.
    if (g_sio.pending_ack_irq_en || (g_sio.ctrl & SIO_CTRL_ACK_IRQ_EN)) {
        bool card = g_sio.irq_pending_source == SIO_IRQ_SRC_CARD || g_sio.active_device == SIO_DEV_CARD;
        if (card && (i_stat & (1u << PSX_IRQ_SIO))) {
            // The guest has not cleared the previous SIO interrupt yet: retry shortly.
            g_sio.pending_ack = 1;
            g_sio.ack_remaining = SIO_CARD_ACK_RETRY;
            // Keeps the interrupt owed even if CTRL's enable bit is cleared before the retry.
            g_sio.pending_ack_irq_en = 1;
            g_sio.timing_active = 1;
            card_handoff_push(8, 0);
            return;
        }
        g_sio.stat |= SIO_STAT_IRQ;
        g_sio.pending_ack_irq_en = 0;
        // Sampled before the raise so that the IRQ record can show I_STAT on both sides of it.
        uint32_t before = i_stat;
        psx_irq_raise(PSX_IRQ_SIO, 0);
        g_psx_diag.event_ring_record_aux(EVENT_RING_DEQ, 28, 0);
        if (card) {
            sio_card_defer_raise();
            card_handoff_push(5, 0);
        }
        sio_diag_note_irq(g_sio.irq_pending_source, g_sio.irq_pending_slot, before, g_sio.irq_pending_byte_seq,
                          g_sio.irq_pending_mc_state);
        sio_diag_count(SIO_PC_ACKS_FIRED);
    }
    sio_timing_refresh();
}

// At most one event per call; cycles beyond it are not carried over.
void sio_walk(int64_t n) {
    // Events already due run first, even when n is zero.
    if (g_sio.shift_active && g_sio.shift_remaining <= 0) {
        sio_complete_shift();
        return;
    }
    if (g_sio.pending_ack && g_sio.ack_remaining <= 0) {
        sio_fire_ack();
        return;
    }
    if (n <= 0) return;
    int64_t s = g_sio.shift_remaining, a = g_sio.ack_remaining;
    if (g_sio.shift_active && g_sio.pending_ack) {
        // With s = 1088, a = 170 and n = 200, the shift keeps 918 cycles and /ACK fires; the other
        // 30 cycles are dropped.
        if (a < s && a <= n) {
            g_sio.shift_remaining = static_cast<int32_t>(s - a);
            sio_fire_ack();
        } else if (s <= a && s <= n) {
            g_sio.ack_remaining = static_cast<int32_t>(a - s);
            sio_complete_shift();
        } else {
            g_sio.shift_remaining = static_cast<int32_t>(s - n);
            g_sio.ack_remaining = static_cast<int32_t>(a - n);
        }
    } else if (g_sio.shift_active) {
        if (s > n) g_sio.shift_remaining = static_cast<int32_t>(s - n);
        else sio_complete_shift();
    } else if (g_sio.pending_ack) {
        if (a > n) g_sio.ack_remaining = static_cast<int32_t>(a - n);
        else sio_fire_ack();
    }
}

// Counts one per call; zero means idle, and the step from 1 to 0 raises the interrupt.
void sio_legacy_countdown_step() {
    if (g_sio.irq_countdown == 0) return;
    if (--g_sio.irq_countdown != 0) return;
    g_sio.irq_pending = 0;
    // Sets the IRQ, /ACK, TX done and TX ready bits, but not RX available.
    g_sio.stat |= 0x285;
    g_sio.ack_visible_reads = 2;
    uint32_t before = i_stat;
    psx_irq_raise(PSX_IRQ_SIO, 1);
    g_psx_diag.event_ring_record_aux(EVENT_RING_DEQ, 28, 1);
    sio_diag_note_irq(SIO_IRQ_SRC_PAD, static_cast<uint8_t>(g_sio.selected_slot), before, sio_trace_seq,
                      g_mc.live.state);
}

// Gives the distance to the nearest event, not strictly to an interrupt: a lone shift with 1088
// left yields 1088, although its /ACK would come 170 cycles later. 0xFFFFFFFF means nothing is
// scheduled or the mask excludes the SIO line.
uint32_t sio_cycles_to_irq(uint32_t mask) {
    if (!(mask & (1u << PSX_IRQ_SIO))) return 0xFFFFFFFFu;
    uint32_t best = 0xFFFFFFFFu;
    auto take = [&best](int64_t v) {
        if (v > 0 && static_cast<uint64_t>(v) < best) best = static_cast<uint32_t>(v);
    };
    if (g_sio.irq_pending) take(g_sio.irq_countdown);
    if (g_sio.timing_active) {
        if (g_sio.pending_ack) take(g_sio.ack_remaining);
        if (g_sio.shift_active) take(g_sio.shift_remaining);
    }
    return best;
}

void sio_advance(uint32_t n) {
    if (n == 0) return;
    sio_diag_count(SIO_PC_ADVANCE_CALLS);
    if (!g_sio.timing_active) return;
    sio_diag_count(SIO_PC_ADVANCE_WORK);
    sio_walk(n);
}
